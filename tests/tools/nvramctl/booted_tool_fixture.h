// Fixture for the booted commands: a temporary working directory per test,
// where nvramctl finds (or makes) its default flash file nvram.fd.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_process.h"

namespace nvramctl_test {

// Vendor GUID of the variables the tests write.
inline constexpr char kTestGuid[] = "6F1B4F52-2A0C-4F0E-9B7A-3C5D8E9F0A11";

class BootedToolTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // nvramctl with `args`, in the test's directory, reading `stdinText`.
  ToolRun Run(const std::vector<std::string>& args, const std::string& stdinText = "") const;
  // As Run, and the run must succeed with nothing on stderr.
  std::string RunOk(const std::vector<std::string>& args, const std::string& stdinText = "") const;

  std::filesystem::path Dir() const { return dir_; }
  std::filesystem::path FlashFile() const { return dir_ / "nvram.fd"; }

 private:
  std::filesystem::path dir_;
};

std::vector<std::string> Lines(const std::string& text);

}  // namespace nvramctl_test
