// The secure boot modes and guards as nvramctl meets them: stored Audit and
// Deployed modes refusing the mode change a PK write would make, key
// management through setup when "SecureBootSetup" and "SystemAccess" allow
// it, and the CMOS switch of the "SecureBootSetup" guard given with --cmos.
#include "key_life_fixture.h"
#include "secureboot/secure_boot_setup.h"
#include "secureboot/secure_boot_state.h"
#include "stored_variables_flash.h"
#include "uefi/guids.h"

namespace nvramctl_test {
namespace {

constexpr char kSystemAccessGuidText[] = "E770BB69-BCB4-4D04-9E97-23FF9456FEAC";
constexpr char kSecureBootSetupGuidText[] = "7B59104A-C00D-4158-87FF-F04D6396A915";
constexpr char kVendorKeysNvGuidText[] = "550E42E1-B6FA-4E99-BBD9-1A901F001D7A";
// AuthStamp of the keys laid down below: 2025-01-01 00:00:00, Time(0).
constexpr std::uint64_t kStoredStamp = 1735689600;

// The modes stored this way read back as User for 0, Audit for 2 and Deployed for 3. The stamp is
// 0, unlike the keys from StoredKey, which carry a real one.
StoredVariable StoredMode(std::uint8_t mode) {
  return {u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID, true, false, 0, {mode}};
}

// One batch line without its newline. The attributes are a parameter because they matter as much
// as the value: 00 opens key management when written with BS alone, but not with NV,BS.
std::string SystemAccessLine(const char* attributes, const char* value) {
  return std::string("set SystemAccess ") + kSystemAccessGuidText + " --attrs " + attributes +
         " --data " + value;
}

// Keys are laid straight into the flash file, so a test can start in a mode with PK or KEK already
// present instead of enrolling them first.
class KeyModesTest : public KeyLifeTest {
 protected:
  // `list` names a fixture key file whose bytes become the value. The GUID is fixed to the global
  // one, which suits PK and KEK but not db, written here under kDatabaseGuidText. The stamp equals
  // Time(0), so a payload signed for second 5 is newer than the stored key.
  StoredVariable StoredKey(const std::u16string& name, const std::string& list) const {
    return {name, EFI_GLOBAL_VARIABLE, true, true, kStoredStamp, ReadBytes(KeyFile(list))};
  }
};

TEST_F(KeyModesTest, InAuditAPkEnrolmentIsStoredButTheModeStaysAndTheCallFails) {
  WriteFlashHolding(FlashFile(), {StoredMode(2)});
  // Both commands share one batch, so "secure-boot" reports the same boot in which the write
  // failed. The closing 1 is the expected exit code: a failing line does not stop the lines after
  // it.
  const std::vector<Json> documents = Batch(
      {WriteLine("PK", kGlobalGuidText, Sign("PK", kGlobalGuidText, 1, "pk", KeyFile("pk.esl"))),
       "secure-boot"},
      1);
  EXPECT_EQ(documents[0]["status"], "EFI_INVALID_PARAMETER");
  const Json& state = documents[1];
  EXPECT_EQ(state["mode"]["name"], "Audit");
  EXPECT_EQ(state["deployment_mode_nv"]["value"], 2);
  EXPECT_EQ(Entry(state, "variables", "SetupMode")["value"], 1) << "as published at boot";
  EXPECT_EQ(Entry(state, "keys", "PK")["entries"], 1) << "the PK itself was written";
  EXPECT_EQ(State()["mode"]["name"], "Audit") << "after a reboot too";
}

TEST_F(KeyModesTest, InDeployedAPkDeleteIsCarriedOutButTheModeStaysAndTheCallFails) {
  WriteFlashHolding(FlashFile(), {StoredMode(3), StoredKey(u"PK", "pk.esl")});
  // Signed by another key, the delete is refused before anything changes.
  ExpectRefused("PK", kGlobalGuidText, Sign("PK", kGlobalGuidText, 5, "other", Empty()),
                "EFI_SECURITY_VIOLATION");
  // The stamp of second 5 can be used again because the refused delete above stored nothing: PK
  // still carries Time(0).
  const std::vector<Json> documents =
      Batch({WriteLine("PK", kGlobalGuidText, Sign("PK", kGlobalGuidText, 5, "pk", Empty())),
             "secure-boot"},
            1);
  EXPECT_EQ(documents[0]["status"], "EFI_INVALID_PARAMETER");
  const Json& state = documents[1];
  EXPECT_EQ(state["mode"]["name"], "Deployed");
  EXPECT_EQ(Entry(state, "variables", "SetupMode")["value"], 0) << "as published at boot";
  EXPECT_EQ(Entry(state, "keys", "PK")["present"], false) << "the PK itself was deleted";
}

struct KeyManagementCase {
  const char* What;
  std::vector<std::string> Before;  // batch lines in front of the db write
  bool StoredSetupByteOneZero;      // "SecureBootSetup" stored with byte 1 = 0
  const char* Status;               // of a db write signed by no enrolled key
};

// The db payload is signed by "other", which the stored KEK does not match, so only setup access
// can let it through. Each later case changes one condition of the first, accepted one.
TEST_F(KeyModesTest, SetupKeyManagementWritesKeysUnsignedAndClearsVendorKeys) {
  const KeyManagementCase cases[] = {
      {"SystemAccess 0 with boot-services access alone",
       {SystemAccessLine("BS", "00")},
       false,
       "EFI_SUCCESS"},
      {"no SystemAccess", {}, false, "EFI_SECURITY_VIOLATION"},
      {"SystemAccess 1", {SystemAccessLine("BS", "01")}, false, "EFI_SECURITY_VIOLATION"},
      {"SystemAccess 0, non-volatile",
       {SystemAccessLine("NV,BS", "00")},
       false,
       "EFI_SECURITY_VIOLATION"},
      {"SecureBootSetup byte 1 = 0",
       {SystemAccessLine("BS", "00")},
       true,
       "EFI_SECURITY_VIOLATION"},
      {"after exit-boot-services",
       {SystemAccessLine("BS", "00"), "exit-boot-services"},
       false,
       "EFI_SECURITY_VIOLATION"},
  };
  for (const KeyManagementCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Mode 0 with PK and KEK present keeps signature checks in force. The flash is laid down anew
    // for each case, so a db written by the first case is not there for the next.
    std::vector<StoredVariable> stored = {StoredMode(0), StoredKey(u"PK", "pk.esl"),
                                          StoredKey(u"KEK", "kek.esl")};
    if (c.StoredSetupByteOneZero) {
      stored.push_back({u"SecureBootSetup",
                        SECURE_BOOT_SETUP_GUID,
                        true,
                        false,
                        0,
                        {0x00, 0x00, 0x01, 0x00, 0x04, 0x04, 0x04}});
    }
    WriteFlashHolding(FlashFile(), stored);
    // The documents come back in line order: with two lines in Before, the db write is document 2,
    // "secure-boot" 3 and the VendorKeysNv read 4.
    std::vector<std::string> lines = c.Before;
    lines.push_back(WriteLine("db", kDatabaseGuidText,
                              Sign("db", kDatabaseGuidText, 5, "other", KeyFile("other.esl"))));
    lines.push_back("secure-boot");
    lines.push_back(std::string("get VendorKeysNv ") + kVendorKeysNvGuidText);
    const bool unlocked = std::string(c.Status) == "EFI_SUCCESS";
    // A refused db write also leaves VendorKeysNv missing, so two lines fail, yet the batch still
    // exits with 1.
    const std::vector<Json> documents = Batch(lines, unlocked ? 0 : 1);
    EXPECT_EQ(documents[c.Before.size()]["status"], c.Status);
    const Json& state = documents[c.Before.size() + 1];
    EXPECT_EQ(Entry(state, "keys", "db")["present"], unlocked);
    // The laid-down flash holds no vendor key variable, so the state shows null until an accepted
    // unsigned write sets it to 0.
    EXPECT_EQ(Entry(state, "variables", "VendorKeys")["value"], unlocked ? Json(0) : Json(nullptr));
    const Json& vendorKeysNv = documents.back();
    EXPECT_EQ(vendorKeysNv["status"], unlocked ? "EFI_SUCCESS" : "EFI_NOT_FOUND");
    if (unlocked) {
      EXPECT_EQ(vendorKeysNv["data"], "00");
    }
    EXPECT_EQ(state["mode"]["name"], "User");
  }
}

struct GuardCase {
  const char* What;
  std::vector<std::string> Cmos;    // --cmos settings
  std::vector<std::string> Before;  // batch lines before the write
  const char* Status;
};

// Two separate ways past the guard are told apart here: setup access, which ends at
// exit-boot-services, and bit 0x04 of CMOS byte 0x78, which also holds at runtime.
TEST_F(KeyModesTest, TheSecureBootSetupGuardFollowsTheCmosSwitchAndSetupAccess) {
  const std::string access = SystemAccessLine("BS", "00");
  // 0xFB is 0xFF without 0x04, so that case sets each bit but the switch. It runs at runtime,
  // where setup access no longer helps and only the switch could allow the write.
  const GuardCase cases[] = {
      {"during boot without setup access", {}, {}, "EFI_WRITE_PROTECTED"},
      {"during boot with setup access", {}, {access}, "EFI_SUCCESS"},
      {"at runtime with setup access", {}, {access, "exit-boot-services"}, "EFI_WRITE_PROTECTED"},
      {"switch on, during boot", {"0x78=0x04"}, {}, "EFI_SUCCESS"},
      {"switch on, at runtime", {"0x78=0x04"}, {"exit-boot-services"}, "EFI_SUCCESS"},
      {"every other bit of the byte, at runtime",
       {"0x78=0xFB"},
       {access, "exit-boot-services"},
       "EFI_WRITE_PROTECTED"},
      {"the switch bit in another byte", {"0x79=0x04"}, {}, "EFI_WRITE_PROTECTED"},
  };
  int n = 0;
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case gets its own flash file, guard0.fd, guard1.fd and so on, so a value stored by an
    // accepted case cannot satisfy the read-back of a later one.
    const std::string flash = "guard" + std::to_string(n++) + ".fd";
    std::vector<std::string> args = {"--json", "--flash", flash};
    for (const std::string& setting : c.Cmos) args.insert(args.end(), {"--cmos", setting});
    args.push_back("batch");
    std::string input;
    for (const std::string& line : c.Before) input += line + "\n";
    // The guarded write goes last, so its document is the last output line however many lines
    // Before holds.
    input += std::string("set SecureBootSetup ") + kSecureBootSetupGuidText +
             " --attrs NV,BS,RT --data 00000100040404\n";
    const ToolRun run = Run(args, input);
    const bool allowed = std::string(c.Status) == "EFI_SUCCESS";
    EXPECT_EQ(run.ExitCode, allowed ? 0 : 1) << run.Err;
    const std::vector<std::string> lines = Lines(run.Out);
    // Calling back() on an empty vector is undefined, so a run without output has to end the test
    // here.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(Json::parse(lines.back())["status"], c.Status);
    // What the next boot reads, without any switch.
    const ToolRun stored =
        Run({"--flash", flash, "get", "--raw", "SecureBootSetup", kSecureBootSetupGuidText});
    // The file held no SecureBootSetup beforehand, so exit 1 from this read shows that a refused
    // write stored nothing.
    EXPECT_EQ(stored.ExitCode, allowed ? 0 : 1) << stored.Err;
    if (allowed) {
      // The length 7 is needed because the value starts with a zero byte: built from the literal
      // alone, the string would be empty.
      EXPECT_EQ(stored.Out, std::string("\x00\x00\x01\x00\x04\x04\x04", 7));
    }
  }
}

}  // namespace
}  // namespace nvramctl_test
