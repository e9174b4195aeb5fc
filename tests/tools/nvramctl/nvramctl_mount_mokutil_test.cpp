// `mokutil --sb-state` through the mount: the state the platform's secure
// boot module published at boot, in Setup mode, and in User mode with setup's
// Secure Boot option on and off.
#include "linux_tools_fixture.h"
#include "secureboot/secure_boot_state.h"
#include "signature_list_builder.h"
#include "stored_variables_flash.h"
#include "uefi/guids.h"

namespace nvramctl_test {
namespace {

constexpr EFI_GUID kOwner = MakeGuid("11111111-2222-3333-4444-555555555555");
constexpr char kSecureBootSetupGuidText[] = "7B59104A-C00D-4158-87FF-F04D6396A915";

class MokutilOnMountTest : public LinuxToolsTest {
 protected:
  void SetUp() override {
    LinuxToolsTest::SetUp();
    if (IsSkipped()) return;
    RequirePrograms({"mokutil"});
  }
};

// A key of a stand-in certificate, as a time-based authenticated write stores it.
StoredVariable Key(const std::u16string& name, const EFI_GUID& guid, std::uint32_t seed) {
  return {name, guid, true, true, 1700000000,
          nvramctl::X509SignatureList(kOwner, nvimage::Filler(760, seed))};
}

struct StateCase {
  const char* What;
  std::uint8_t Mode;                         // "DeploymentModeNv"
  bool Keys;                                 // PK, KEK and db enrolled
  std::optional<const char*> SetupOption;    // byte 0 of "SecureBootSetup", set through setup
  std::vector<std::string> Printed;
};

TEST_F(MokutilOnMountTest, SbStateShowsTheModeAndTheOption) {
  const StateCase cases[] = {
      {"Setup mode", 1, false, "01", {"SecureBoot disabled", "Platform is in Setup Mode"}},
      {"User mode, option on", 0, true, "01", {"SecureBoot enabled"}},
      {"User mode, option off", 0, true, "00", {"SecureBoot disabled"}},
      {"User mode, option never set", 0, true, std::nullopt, {"SecureBoot disabled"}},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<StoredVariable> variables = {
        {u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID, true, false, 0, {c.Mode}}};
    if (c.Keys) {
      variables.push_back(Key(u"PK", EFI_GLOBAL_VARIABLE, 1));
      variables.push_back(Key(u"KEK", EFI_GLOBAL_VARIABLE, 2));
      variables.push_back(Key(u"db", EFI_IMAGE_SECURITY_DATABASE_GUID, 3));
    }
    WriteFlashHolding(FlashFile(), variables);
    if (c.SetupOption) {
      // Setup's own write, which the CMOS switch lets through.
      const ToolRun set = RunOnFlash({"--cmos", "0x78=0x04", "set", "SecureBootSetup",
                                      kSecureBootSetupGuidText, "--attrs", "NV,BS,RT", "--data",
                                      std::string(*c.SetupOption) + "010100040404"});
      ASSERT_EQ(set.ExitCode, 0) << set.Err;
    }
    ASSERT_TRUE(Mount());
    const ToolRun state = RunOnMount("mokutil", {"--sb-state"});
    EXPECT_EQ(state.ExitCode, 0) << state.Err;
    EXPECT_EQ(Lines(state.Out), c.Printed) << state.Err;
    ASSERT_EQ(Unmount(), 0) << MountErrors();
  }
}

}  // namespace
}  // namespace nvramctl_test
