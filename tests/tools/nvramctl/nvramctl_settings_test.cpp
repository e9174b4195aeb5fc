// --setting and `settings`: the setting override provider of the machine the
// tool boots holds the items given for that boot, GetVariable shows them over
// the stored bytes, and `settings` tells what SetVariable handed the provider.
#include <nlohmann/json.hpp>

#include "booted_tool_fixture.h"
#include "setting_items.h"
#include "tool_error.h"

namespace nvramctl_test {
namespace {

using Json = nlohmann::json;

constexpr char kSetupGuid[] = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";
constexpr char kSaSetupGuid[] = "72C5E28C-7783-43A1-8767-FAD73FCCAFA4";

// `size` bytes of hex, byte i being i % 0x9F.
std::string Pattern(std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned byte = static_cast<unsigned>(i % 0x9F);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

TEST_F(BootedToolTest, SettingItemsShowOverTheStoredBytesOfTheirBootOnly) {
  RunOk({"set", "Setup", kSetupGuid, "--attrs", "NV,BS,RT", "--data", Pattern(3350)});
  const std::string stored = Pattern(3350);
  const Json overridden = Json::parse(RunOk({"--setting", "0x800000000000700B=AB", "--setting",
                                             "0x8000000100007009=cd", "--json", "get", "Setup",
                                             kSetupGuid}));
  std::string expected = stored;
  expected.replace(2 * 3254, 2, "ab");
  expected.replace(2 * 3243, 2, "cd");
  EXPECT_EQ(overridden["data"], expected);
  EXPECT_EQ(Json::parse(RunOk({"--json", "get", "Setup", kSetupGuid}))["data"], stored);
}

TEST_F(BootedToolTest, SettingsListsWhatTheProviderWasHandedThisRun) {
  const std::string script = "set SaSetup " + std::string(kSaSetupGuid) +
                             " --attrs NV,BS,RT --data " + Pattern(1002) +
                             "\n"
                             // Refused: other attributes than the stored variable's.
                             "set SaSetup " +
                             kSaSetupGuid + " --attrs NV,BS --data " + Pattern(1002) +
                             "\n"
                             "settings\n";
  const ToolRun run = Run({"--json", "batch"}, script);
  EXPECT_EQ(run.ExitCode, 1) << run.Err;
  const std::vector<std::string> out = Lines(run.Out);
  ASSERT_EQ(out.size(), 3u) << run.Out;
  const Json received = Json::parse(out[2])["received"];
  struct Value {
    const char* Id;
    std::size_t Offset, Size;
  };
  const Value kExpected[] = {{"0x8000000000007003", 250, 1},
                             {"0x8000000000007005", 1001, 1},
                             {"0x8000000000007006", 251, 31},
                             {"0x8000000000007007", 282, 31},
                             {"0x8000000000007008", 313, 31}};
  ASSERT_EQ(received.size(), std::size(kExpected)) << out[2];
  const std::string data = Pattern(1002);
  for (std::size_t i = 0; i < std::size(kExpected); ++i) {
    EXPECT_EQ(received[i]["item_id"], kExpected[i].Id);
    EXPECT_EQ(received[i]["size"], kExpected[i].Size);
    EXPECT_EQ(received[i]["value"], data.substr(2 * kExpected[i].Offset, 2 * kExpected[i].Size));
    EXPECT_EQ(received[i]["status"], "EFI_SUCCESS");
  }
  // A run of its own starts with a provider that has been handed nothing.
  EXPECT_EQ(RunOk({"settings"}), "settings: the provider received no values\n");
}

TEST(SettingOption, SettingsMustBeANumberEqualsHexBytes) {
  for (const char* setting : {"0x700B", "=01", "0x700B=", "0x700B=1", "0x700B=zz", "x=01",
                              "2K=01", "0x10000000000000000=01"}) {
    EXPECT_THROW((void)nvramctl::ReadSettingItems({setting}), nvramctl::ToolError) << setting;
  }
  const nvramctl::SettingItems items =
      nvramctl::ReadSettingItems({"0x800000000000700B=01", "12=aa:bb", "0x800000000000700B=02"});
  EXPECT_EQ(items.at(0x800000000000700B), std::vector<std::uint8_t>{0x02}) << "the later one wins";
  EXPECT_EQ(items.at(12), (std::vector<std::uint8_t>{0xAA, 0xBB}));
}

}  // namespace
}  // namespace nvramctl_test
