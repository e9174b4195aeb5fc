/*
 * Runs other programs on the mounted variables and, once the mount is gone, reads the same flash
 * file through a batch of the tool, so that each side can check what the other wrote. EfivarValue
 * turns a printed dump back into bytes, and Hex turns bytes into the text form used in the JSON
 * documents, which makes the two outputs comparable.
 */
#include "linux_tools_fixture.h"

#include <sstream>

#include "test_keys.h"

namespace nvramctl_test {

namespace {
constexpr char kToolSeconds[] = "60";
}  // namespace

void LinuxToolsTest::RequirePrograms(std::initializer_list<const char*> programs) {
  for (const char* program : programs) {
    // Ends at the first program that is missing; later ones are not looked for.
    if (!OnPath(program)) GTEST_SKIP() << program << " is not installed (scripts/setup.sh)";
  }
}

// env sets the variable and starts timeout, which starts the program, so the time limit covers the
// program itself. The signal is KILL because a program cannot catch or ignore it.
ToolRun LinuxToolsTest::RunOnMount(const std::string& program,
                                   const std::vector<std::string>& args) const {
  // The tools join the directory and the file name without a separator.
  std::vector<std::string> all{"EFIVARFS_PATH=" + MountDir().string() + "/", "timeout", "-s",
                               "KILL", kToolSeconds, program};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram("env", all);
}

std::vector<LinuxToolsTest::Json> LinuxToolsTest::BatchOnFlash(
    const std::vector<std::string>& lines) const {
  std::string input;
  for (const std::string& line : lines) input += line + "\n";
  // The exit code is left to the caller: a command that fails with a status still prints its
  // document, so only the number of documents is checked here.
  const ToolRun run =
      RunNvramctl({"--flash", FlashFile().string(), "--json", "batch"}, ToolInput{"", input});
  std::vector<Json> documents;
  for (const std::string& line : Lines(run.Out)) documents.push_back(Json::parse(line));
  EXPECT_EQ(documents.size(), lines.size()) << run.Err;
  return documents;
}

std::string EfivarValue(const std::string& printed) {
  std::string bytes;
  bool inValue = false;
  for (const std::string& line : Lines(printed)) {
    if (!inValue) {
      // Everything up to and including the "Value:" line is dropped, so text without that line
      // gives an empty result.
      inValue = line == "Value:";
      continue;
    }
    // "00000010  1a 00 5c 00 ...  |..\.|": an offset, then up to 16 bytes.
    std::istringstream fields(line.substr(0, line.find('|')));
    // Cutting at the first '|' keeps the character column from being parsed as hex. "00000010  1a
    // 00  |..|" leaves three fields: the offset, which is dropped, then the bytes 0x1a and 0x00.
    std::string field;
    fields >> field;  // the offset
    while (fields >> field) bytes.push_back(static_cast<char>(std::stoul(field, nullptr, 16)));
  }
  return bytes;
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    // A plain char may be negative, which would make the index below negative too. As unsigned,
    // 0xE9 gives digits 14 and 9, "e9".
    const auto byte = static_cast<unsigned char>(c);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  return Hex(std::string(bytes.begin(), bytes.end()));
}

}  // namespace nvramctl_test
