// --cmos: the bytes reach the emulated CMOS of the machine the tool boots, as
// the driver reads them through the port bus, at every power-on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "boot_session.h"
#include "cmos_contents.h"
#include "command_line.h"
#include "platform/port_io.h"
#include "tool_error.h"

namespace nvramctl {
namespace {

// Takes CMOS settings from a command line through parsing and ReadCmosContents into a booted
// machine, then reads them back. A port read needs its two steps in this order: 0x70 selects the
// index, then 0x71 returns that byte. The test boots the session before each round of reads, and a
// second test checks which settings are refused.
UINT8 ReadCmosThroughPorts(UINT8 index) {
  IoWrite8(0x70, index);
  return IoRead8(0x71);
}

TEST(CmosOption, TheBytesGivenAreInTheCmosAtEveryBoot) {
  // mkdtemp replaces the X characters in place, so it needs this writable buffer.
  std::string pattern = (std::filesystem::temp_directory_path() / "nvramctl_cmos_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  const std::string flash = (dir / "nvram.fd").string();
  const char* argv[] = {"nvramctl", "--flash", flash.c_str(), "--cmos",  "0x78=0x04",
                        "--cmos",   "0xF0=7",  "list",        "--cmos", "0x78=0x05"};
  CLI::App app;
  Options options;
  SetupCommandLine(app, options);
  app.parse(static_cast<int>(std::size(argv)), argv);

  BootSession session(ReadFlashSettings(options.Global), ReadCmosContents(options.Global.Cmos));
  for (int boot = 0; boot < 2; ++boot) {
    session.Boot();
    EXPECT_EQ(ReadCmosThroughPorts(0x78), 0x05) << "the later setting wins; boot " << boot;
    EXPECT_EQ(session.Machine().Platform().Cmos().Byte(0xF0), 7) << "beyond the standard bank";
    EXPECT_EQ(ReadCmosThroughPorts(0x10), 0) << "bytes not given are 0";
  }
  std::filesystem::remove_all(dir);
}

TEST(CmosOption, SettingsMustBeIndexEqualsValueEachAByte) {
  // Refused are a missing side, an index above 255, a value above 0xFF, a non-number and a second
  // equals sign.
  for (const char* setting : {"0x78", "0x78=", "=4", "256=1", "1=0x100", "x=1", "1=2=3"}) {
    EXPECT_THROW((void)ReadCmosContents({setting}), ToolError) << setting;
  }
  EXPECT_EQ(ReadCmosContents({"255=0xFF"})[255], 0xFF);
}

}  // namespace
}  // namespace nvramctl
