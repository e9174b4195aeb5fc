// The mount's standard error carries the warnings every other command prints
// there: what the driver's Load found in the flash file, and each write whose
// reclaim dropped variables to make room, naming how many and which.
#include <fcntl.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <random>
#include <set>

#include "booted_tool_fixture.h"
#include "mount_fixture.h"

namespace nvramctl_test {
namespace {

using MountWarningsTest = MountedToolTest;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A variable of the tests as the warning names it: the GUID in upper case.
std::string Label(const std::string& name) {
  std::string guid = kFileGuid;
  std::transform(guid.begin(), guid.end(), guid.begin(), ::toupper);
  return name + "-" + guid;
}

// A small store filled through the mount with values of 1024 bytes, too
// large for a second pass of their own, then a value of 1023 bytes, which
// the space those leave cannot hold, so its reclaim's second pass drops them
// all to make room; every write succeeds.
TEST_F(MountWarningsTest, AWriteWhoseReclaimDropsVariablesWarnsOnTheMountsStandardError) {
  ASSERT_TRUE(Mount({"--region-size", "0x8000"}));
  std::set<std::string> stored;
  for (int i = 0; i <= 40; ++i) {
    const std::string name = "Keep" + std::to_string(i / 10) + std::to_string(i % 10);
    const int error = WriteFile(VariableFile(name), kNvBsRt + std::string(1024, 'k'), O_CREAT);
    ASSERT_TRUE(error == 0 || error == ENOSPC) << name << ": " << std::strerror(error);
    if (error == 0) stored.insert(name);
  }
  ASSERT_GT(stored.size(), 10u);
  EXPECT_EQ(MountErrors(), "") << "filling drops nothing";

  ASSERT_EQ(WriteFile(VariableFile("Small"), kNvBsRt + std::string(1023, 's'), O_CREAT), 0);
  const std::vector<std::string> err = Lines(MountErrors());
  ASSERT_EQ(err.size(), 1u) << MountErrors();
  EXPECT_EQ(err[0].rfind("nvramctl: warning: ", 0), 0u) << err[0];
  // The count names every variable listed after it: the filling ones, and
  // whatever else of the runtime phase was not essential.
  const std::string names = err[0].substr(err[0].rfind("): ") + 3);
  const auto listed = static_cast<std::size_t>(std::count(names.begin(), names.end(), ',') + 1);
  EXPECT_GE(listed, stored.size()) << err[0];
  EXPECT_TRUE(Contains(err[0], "dropped " + std::to_string(listed) + " variable")) << err[0];
  for (const std::string& name : stored) {
    EXPECT_TRUE(Contains(err[0], Label(name))) << name << ": " << err[0];
    EXPECT_EQ(FileSize(VariableFile(name)), -ENOENT) << name << " is gone";
  }
  EXPECT_FALSE(Contains(err[0], Label("Small"))) << "the written variable is not dropped";
  EXPECT_EQ(ReadWholeFile(VariableFile("Small")), kNvBsRt + std::string(1023, 's'));
  EXPECT_EQ(Unmount(), 0) << MountErrors();
}

// A flash file Load cannot take as it is: the store's state byte marked valid
// but not committed here (a region programmed from outside), or every byte
// random (no valid store: an empty one is created).
struct LoadCase {
  const char* What;
  bool ProgrammedFromOutside;
  const char* Said;
};

TEST_F(MountWarningsTest, WhatLoadFoundInTheFlashFileIsWarnedBeforeAnythingIsServed) {
  const LoadCase cases[] = {
      {"random bytes", false, "neither region held a valid store"},
      {"region programmed from outside", true, "took it over"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::filesystem::remove(FlashFile());
    ASSERT_EQ(RunOnFlash({"set", "Foo", kFileGuid, "--attrs", "NV,BS,RT", "--data", "0102"}).ExitCode,
              0);
    const nlohmann::json dump = nlohmann::json::parse(RunOnFlash({"dump", "--json"}).Out);
    std::string flash = FlashBytes();
    if (c.ProgrammedFromOutside) {
      flash[dump["volume"]["header_size"].get<std::size_t>() + 23] = '\xF8';  // logical 0x07
    } else {
      std::mt19937 random(7);
      for (char& byte : flash) byte = static_cast<char>(random());
    }
    std::ofstream(FlashFile(), std::ios::binary) << flash;

    ASSERT_TRUE(Mount());
    const std::vector<std::string> err = Lines(MountErrors());
    ASSERT_EQ(err.size(), 1u) << MountErrors();
    EXPECT_EQ(err[0].rfind("nvramctl: warning: ", 0), 0u) << err[0];
    EXPECT_TRUE(Contains(err[0], c.Said)) << err[0];
    EXPECT_EQ(Unmount(), 0) << MountErrors();
    EXPECT_EQ(Lines(MountErrors()).size(), 1u) << "said once: " << MountErrors();
  }
}

}  // namespace
}  // namespace nvramctl_test
