// The boot phases a batch walks through as a real boot does: no boot reaches
// exit-boot-services without SMM ready-to-lock, so exit-boot-services signals
// it first when the batch did not, and the lock list and the memory overwrite
// rules hold from there on; without either line the batch stays in the phase
// before them.
#include <nlohmann/json.hpp>

#include "booted_tool_fixture.h"

namespace nvramctl_test {
namespace {

using Json = nlohmann::json;

const std::string kLock = "MemoryOverwriteRequestControlLock BB983CCF-151D-40E1-A07B-4A17BE168292";
const std::string kControl = "MemoryOverwriteRequestControl E20939BE-32D4-41BE-A150-897F85D49829";

std::string Set(const std::string& variable, const std::string& hex) {
  return "set " + variable + " --attrs NV,BS,RT --data " + hex;
}

struct PhaseLine {
  std::string Line;
  const char* Status;
};

class BootPhaseTest : public BootedToolTest {
 protected:
  // The batch of `lines` in one boot, each line's JSON document checked for
  // its status; the documents.
  std::vector<Json> Batch(const std::vector<PhaseLine>& lines) const {
    std::string input;
    for (const PhaseLine& line : lines) input += line.Line + "\n";
    const ToolRun run = Run({"--json", "batch"}, input);
    std::vector<Json> documents;
    for (const std::string& line : Lines(run.Out)) documents.push_back(Json::parse(line));
    EXPECT_EQ(documents.size(), lines.size()) << run.Out << run.Err;
    for (std::size_t i = 0; i < documents.size() && i < lines.size(); ++i) {
      EXPECT_EQ(documents[i]["status"], lines[i].Status) << lines[i].Line;
    }
    return documents;
  }
};

TEST_F(BootPhaseTest, ExitBootServicesSignalsReadyToLockFirstSoALockTakesEffect) {
  const std::string locked = std::string("Locked ") + kTestGuid;
  const std::vector<Json> documents = Batch({
      {Set(locked, "01"), "EFI_SUCCESS"},
      {"lock " + locked, "EFI_SUCCESS"},
      {"exit-boot-services", "EFI_SUCCESS"},
      {Set(locked, "02"), "EFI_WRITE_PROTECTED"},
      {"delete " + locked, "EFI_WRITE_PROTECTED"},
      {"get " + kLock, "EFI_SUCCESS"},
  });
  ASSERT_EQ(documents.size(), 6u);
  EXPECT_EQ(documents[2]["ready_to_lock_signalled"], true);
  EXPECT_EQ(documents[5]["data"], "00") << "ready-to-lock resets the memory overwrite lock";
  EXPECT_EQ(RunOk({"get", "--raw", "Locked", kTestGuid}), "\x01");

  // A batch that signalled it itself: exit-boot-services says nothing of it.
  const ToolRun run = Run({"batch"}, "ready-to-lock\nexit-boot-services\n");
  EXPECT_EQ(Lines(run.Out),
            (std::vector<std::string>{"ready-to-lock: signalled", "exit-boot-services: EFI_SUCCESS"}))
      << run.Err;
  EXPECT_EQ(Lines(RunOk({"batch"}, "exit-boot-services\nready-to-lock\n")),
            (std::vector<std::string>{
                "exit-boot-services: EFI_SUCCESS (ready-to-lock signalled first)",
                "ready-to-lock: already signalled this boot"}));
}

TEST_F(BootPhaseTest, AfterExitBootServicesTheMemoryOverwriteRulesHold) {
  Batch({
      {"exit-boot-services", "EFI_SUCCESS"},
      {"delete " + kLock, "EFI_WRITE_PROTECTED"},
      {"delete " + kControl, "EFI_INVALID_PARAMETER"},
      {Set(kControl, "02"), "EFI_INVALID_PARAMETER"},
      {Set(kControl, "01"), "EFI_SUCCESS"},
      {Set(kLock, "01"), "EFI_SUCCESS"},
      {Set(kControl, "00"), "EFI_ACCESS_DENIED"},
      {Set(kLock, "00"), "EFI_ACCESS_DENIED"},
  });
  EXPECT_EQ(RunOk({"get", "--raw", "MemoryOverwriteRequestControl",
                   "E20939BE-32D4-41BE-A150-897F85D49829"}),
            "\x01");
}

TEST_F(BootPhaseTest, WithoutReadyToLockTheBatchStaysBeforeTheRules) {
  const std::string locked = std::string("Locked ") + kTestGuid;
  Batch({
      {"get " + kLock, "EFI_NOT_FOUND"},
      {Set(kControl, "02"), "EFI_SUCCESS"},
      {"delete " + kControl, "EFI_SUCCESS"},
      {"lock " + locked, "EFI_SUCCESS"},
      {Set(locked, "01"), "EFI_SUCCESS"},
  });
}

}  // namespace
}  // namespace nvramctl_test
