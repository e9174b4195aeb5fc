/*
 * Makes a set of keys, certificates and signature lists once for the whole suite, then signs
 * variable payloads with them and writes them to a flash file through separate runs of nvramctl.
 * The key directory is static and shared by the suite's tests, so it must exist before KeyFile
 * gives a usable path; signed payloads go to the test's own directory instead. A test usually
 * passes the path that Sign returns to one of the write helpers, which check the exit code, the
 * output and, for a refusal, the flash bytes.
 */
#include "key_life_fixture.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace nvramctl_test {

namespace fs = std::filesystem;

void KeyLifeTest::MakeKeyDirectory() {
  std::string pattern = (fs::temp_directory_path() / "nvramctl_key_life_XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the string passed must be writable and
  // afterwards holds the real directory name.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  keys_ = pattern;
}

void KeyLifeTest::SetUpTestSuite() {
  MakeKeyDirectory();
  // The self-signed keys come first because kek and dbr must exist before they can issue the leaf
  // certificates below.
  for (const char* name : {"pk", "kek", "dbr", "other"}) MakeSelfSignedKey(keys_, name);
  MakeIssuedKey(keys_, "kekleaf", "kek");
  MakeIssuedKey(keys_, "dbrleaf", "dbr");
  // dbrleaf is not in this list, so it has a certificate and key but no .esl file.
  for (const char* name : {"pk", "kek", "dbr", "other", "kekleaf"}) {
    const ToolRun run =
        RunNvramctl({"siglist", "--owner", kKeyOwner, "--x509", KeyFile(std::string(name) + ".crt"),
                     "--out", KeyFile(std::string(name) + ".esl")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
  }
}

void KeyLifeTest::TearDownTestSuite() {
  // With an error_code, remove_all reports a failure there instead of throwing, so leftover files
  // do not fail the suite.
  std::error_code ignored;
  fs::remove_all(keys_, ignored);
}

std::string KeyLifeTest::KeyFile(const std::string& file) { return (keys_ / file).string(); }

std::string KeyLifeTest::Time(int second) {
  char text[32];
  // For example, 3661 gives 01:01:01. Values from 0 to 86399 stay within the day; 86400 would
  // print hour 24.
  std::snprintf(text, sizeof text, "2025-01-01 %02d:%02d:%02d", second / 3600, second / 60 % 60,
                second % 60);
  return text;
}

std::string KeyLifeTest::Sign(const std::string& name, const std::string& guid, int second,
                              const std::string& signer, const std::string& data,
                              const SignOptions& options) {
  // The counter keeps the payloads of one test apart: signing PK twice gives PK-1.auth and
  // PK-2.auth, so the older one can still be written later.
  const std::string out = (Dir() / (name + "-" + std::to_string(++payloads_) + ".auth")).string();
  // The private key is the signer's even when options.Cert names another certificate file, which
  // lets a payload carry a certificate that does not match its key. Cert includes its extension,
  // while signer does not.
  std::vector<std::string> args = {
      "sign",
      name,
      guid,
      "--timestamp",
      Time(second),
      "--cert",
      options.Cert.empty() ? KeyFile(signer + ".crt") : KeyFile(options.Cert),
      "--key",
      KeyFile(signer + ".key"),
      "--in",
      data,
      "--out",
      out};
  // The signature of an authenticated variable covers its attributes, the append bit included, so
  // a payload signed with this option belongs with an append write.
  if (options.Append) args.push_back("--append");
  RunOk(args);
  return out;
}

std::string KeyLifeTest::Empty() const {
  const fs::path empty = Dir() / "empty";
  // The temporary stream creates or truncates the file and closes it at the end of the statement.
  std::ofstream(empty, std::ios::binary | std::ios::trunc);
  return empty.string();
}

ToolRun KeyLifeTest::Write(const std::string& name, const std::string& guid,
                           const std::string& payload, bool append) const {
  if (append) return Run({"append", name, guid, "--file", payload});
  return Run({"set", name, guid, "--attrs", kKeyAttributes, "--file", payload});
}

void KeyLifeTest::ExpectAccepted(const std::string& name, const std::string& guid,
                                 const std::string& payload, bool append) const {
  const ToolRun run = Write(name, guid, payload, append);
  EXPECT_EQ(run.ExitCode, 0) << name << ": " << run.Err;
  EXPECT_NE(run.Out.find(": EFI_SUCCESS"), std::string::npos) << name << ": " << run.Out;
}

void KeyLifeTest::ExpectRefused(const std::string& name, const std::string& guid,
                                const std::string& payload, const char* status, bool append) const {
  // Taken before the write, since the comparison at the end needs the old contents.
  const std::string before = FlashBytes();
  const ToolRun run = Write(name, guid, payload, append);
  EXPECT_EQ(run.ExitCode, 1) << name << ": " << run.Out;
  EXPECT_EQ(run.Out, "") << name;
  const std::vector<std::string> lines = Lines(run.Err);
  EXPECT_EQ(lines.size(), 1u) << run.Err;
  EXPECT_NE(run.Err.find(std::string(name) + "-" + guid + ": " + status), std::string::npos)
      << name << ": " << run.Err;
  // Compared inside EXPECT_TRUE so that a mismatch does not print two whole flash images.
  EXPECT_TRUE(FlashBytes() == before) << name << ": the refused write changed the flash";
}

std::string KeyLifeTest::WriteLine(const std::string& name, const std::string& guid,
                                   const std::string& payload, bool append) {
  if (append) return "append " + name + " " + guid + " --file " + payload;
  return "set " + name + " " + guid + " --attrs " + kKeyAttributes + " --file " + payload;
}

std::vector<nlohmann::json> KeyLifeTest::Batch(const std::vector<std::string>& lines,
                                               int exitCode) const {
  std::string input;
  for (const std::string& line : lines) input += line + "\n";
  const ToolRun run = Run({"--json", "batch"}, input);
  EXPECT_EQ(run.ExitCode, exitCode) << input << run.Err;
  std::vector<Json> documents;
  for (const std::string& line : Lines(run.Out)) documents.push_back(Json::parse(line));
  EXPECT_EQ(documents.size(), lines.size()) << run.Out;
  // Padding with null documents, or dropping extra ones, lets callers index by line number even
  // after the count check above has failed.
  documents.resize(lines.size());
  return documents;
}

nlohmann::json KeyLifeTest::AcceptedThenState(const std::string& name, const std::string& guid,
                                              const std::string& payload, bool append) const {
  const std::vector<Json> documents =
      Batch({WriteLine(name, guid, payload, append), "secure-boot"});
  EXPECT_EQ(documents[0]["status"], "EFI_SUCCESS") << name;
  return documents[1];
}

nlohmann::json KeyLifeTest::State() const { return Json::parse(RunOk({"secure-boot", "--json"})); }

nlohmann::json KeyLifeTest::Entry(const Json& state, const char* section, const std::string& name) {
  for (const Json& entry : state[section]) {
    if (entry["name"] == name) return entry;
  }
  // A function that returns a value cannot use the ASSERT macros, so a missing entry records a
  // failure and yields an empty object.
  ADD_FAILURE() << "no " << name << " in " << section;
  return Json::object();
}

std::string KeyLifeTest::FlashBytes() const {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(FlashFile(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace nvramctl_test
