/*
 * Gives each test a directory of its own, runs nvramctl there and removes it afterwards, so files
 * pass between the runs of one test but not from test to test.
 */
#include "booted_tool_fixture.h"

#include <cstdlib>
#include <sstream>

namespace nvramctl_test {

void BootedToolTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nvramctl_boot_XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the writable string, which then holds the real
  // path.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
}

void BootedToolTest::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

ToolRun BootedToolTest::Run(const std::vector<std::string>& args,
                            const std::string& stdinText) const {
  return RunNvramctl(args, ToolInput{dir_.string(), stdinText});
}

std::string BootedToolTest::RunOk(const std::vector<std::string>& args,
                                  const std::string& stdinText) const {
  const ToolRun run = Run(args, stdinText);
  std::string command;
  for (const std::string& arg : args) command += " " + arg;
  // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(run.ExitCode, 0) << "nvramctl" << command << ": " << run.Err;
  EXPECT_EQ(run.Err, "") << "nvramctl" << command;
  return run.Out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace nvramctl_test
