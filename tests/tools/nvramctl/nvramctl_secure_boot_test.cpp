// nvramctl secure-boot on the booted platform: the mode, the published state
// variables and the key databases as GetVariable serves them, from a fresh
// flash file and from stored state laid down by the image builder; and the
// refused writes of set, append and delete, which name the status and keep
// the flash file as it was.
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "booted_tool_fixture.h"
#include "example_variables.h"
#include "secureboot/secure_boot_state.h"
#include "signature_list_builder.h"
#include "stored_variables_flash.h"
#include "uefi/guids.h"

namespace nvramctl_test {
namespace {

using Json = nlohmann::json;
using nvimage::Bytes;

constexpr EFI_GUID kOwner = MakeGuid("11111111-2222-3333-4444-555555555555");

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Certificates are not parsed for display: stand-ins of the usual size do.
Bytes CertificateList(std::uint32_t seed) {
  return nvramctl::X509SignatureList(kOwner, nvimage::Filler(760, seed));
}

Bytes HashList(std::size_t hashes, std::uint8_t first) {
  std::vector<nvramctl::Sha256Hash> list(hashes);
  for (std::size_t i = 0; i < hashes; ++i) list[i].fill(static_cast<std::uint8_t>(first + i));
  return nvramctl::Sha256SignatureList(kOwner, list);
}

StoredVariable Key(const std::u16string& name, const EFI_GUID& guid, Bytes lists) {
  return {name, guid, true, true, 1700000000, std::move(lists)};
}

// PK of one certificate, KEK of two, db of a certificate and two hashes, dbx
// of three hashes.
std::vector<StoredVariable> EnrolledKeys() {
  return {
      Key(u"PK", EFI_GLOBAL_VARIABLE, CertificateList(1)),
      Key(u"KEK", EFI_GLOBAL_VARIABLE, Concat({CertificateList(2), CertificateList(3)})),
      Key(u"db", EFI_IMAGE_SECURITY_DATABASE_GUID, Concat({CertificateList(4), HashList(2, 1)})),
      Key(u"dbx", EFI_IMAGE_SECURITY_DATABASE_GUID, HashList(3, 9)),
  };
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(BootedToolTest, SecureBootOnAFreshFlashFileIsUserModeWithoutKeys) {
  // The platform's secure boot module publishes the driver's mode, and no
  // secure boot without a PK.
  EXPECT_EQ(Lines(RunOk({"secure-boot"})),
            (std::vector<std::string>{
                "secure-boot: User mode (DeploymentModeNv absent)",
                "  SetupMode   0 (0x00000006 BS|RT)", "  SecureBoot  0 (0x00000006 BS|RT)",
                "  VendorKeys  absent", "  PK          absent", "  KEK         absent",
                "  db          absent", "  dbx         absent",
                "  signers     RSA keys of 2048 bits or more (--min-rsa-bits)"}));
  const Json state = Json::parse(RunOk({"secure-boot", "--json"}));
  EXPECT_EQ(state["status"], "EFI_SUCCESS");
  EXPECT_EQ(state["mode"], Json({{"name", "User"}, {"value", 0}, {"stored", false}}));
  EXPECT_EQ(state["deployment_mode_nv"]["present"], false);
  ASSERT_EQ(state["variables"].size(), 3u);
  for (const Json& variable : state["variables"]) {
    const bool published = variable["name"] != "VendorKeys";
    EXPECT_EQ(variable["present"], published) << variable["name"];
    EXPECT_EQ(variable["status"], published ? "EFI_SUCCESS" : "EFI_NOT_FOUND") << variable["name"];
    EXPECT_EQ(variable["value"].is_null(), !published) << variable["name"];
  }
  ASSERT_EQ(state["keys"].size(), 4u);
  for (const Json& key : state["keys"]) {
    EXPECT_EQ(key["present"], false) << key["name"];
    EXPECT_EQ(key["entries"], 0) << key["name"];
    EXPECT_TRUE(key["malformed"].is_null()) << key["name"];
  }
  EXPECT_EQ(state["min_rsa_bits"], 2048);
}

struct ModeCase {
  std::optional<std::uint8_t> Stored;  // "DeploymentModeNv" laid down
  std::optional<std::uint8_t> Shown;   // "DeploymentModeNv" after the boot
  const char* Line;
  const char* SetupModeLine;
  Json Name;
};

// "SetupMode" as the platform's secure boot module publishes it (none for a
// stored value that is no mode).
constexpr char kNoSetupMode[] = "  SetupMode   absent";
constexpr char kSetupModeOff[] = "  SetupMode   0 (0x00000006 BS|RT)";
constexpr char kSetupModeOn[] = "  SetupMode   1 (0x00000006 BS|RT)";

TEST_F(BootedToolTest, SecureBootShowsTheStoredModeAndCountsTheEnrolledEntries) {
  const ModeCase cases[] = {
      {std::nullopt, std::nullopt, "secure-boot: User mode (DeploymentModeNv absent)",
       kSetupModeOff, "User"},
      {0, 0, "secure-boot: User mode (DeploymentModeNv 0)", kSetupModeOff, "User"},
      // Setup mode with an enrolled PK is an enrolment a power cut stopped
      // before its mode record: start-up completes it.
      {1, 0, "secure-boot: User mode (DeploymentModeNv 0)", kSetupModeOff, "User"},
      {2, 2, "secure-boot: Audit mode (DeploymentModeNv 2)", kSetupModeOn, "Audit"},
      {3, 3, "secure-boot: Deployed mode (DeploymentModeNv 3)", kSetupModeOff, "Deployed"},
      {7, 7, "secure-boot: unknown mode (DeploymentModeNv 7)", kNoSetupMode, nullptr},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.Line);
    std::vector<StoredVariable> variables = EnrolledKeys();
    if (c.Stored)
      variables.push_back(
          {u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID, true, false, 0, {*c.Stored}});
    // Published variables are volatile on a platform; a stored one shows the same way.
    variables.push_back({u"SecureBoot", EFI_GLOBAL_VARIABLE, true, false, 0, {1}});
    WriteFlashHolding(FlashFile(), variables);

    const std::vector<std::string> lines = Lines(RunOk({"secure-boot"}));
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], c.Line);
    EXPECT_EQ(lines[1], c.SetupModeLine);
    EXPECT_EQ(lines[2], "  SecureBoot  1 (0x00000007 NV|BS|RT)");
    EXPECT_EQ(lines[4],
              "  PK          0x00000027 NV|BS|RT|TA, 804 bytes: 1 entry in 1 list (X509)");
    EXPECT_EQ(lines[5],
              "  KEK         0x00000027 NV|BS|RT|TA, 1608 bytes: 2 entries in 2 lists (X509)");
    EXPECT_EQ(
        lines[6],
        "  db          0x00000027 NV|BS|RT|TA, 928 bytes: 3 entries in 2 lists (X509, SHA256)");
    EXPECT_EQ(lines[7],
              "  dbx         0x00000027 NV|BS|RT|TA, 172 bytes: 3 entries in 1 list (SHA256)");

    const Json state = Json::parse(RunOk({"--json", "secure-boot"}));
    EXPECT_EQ(state["mode"]["name"], c.Name);
    EXPECT_EQ(state["mode"]["value"], c.Shown.value_or(0));
    EXPECT_EQ(state["mode"]["stored"], c.Shown.has_value());
    EXPECT_EQ(state["deployment_mode_nv"]["value"], c.Shown ? Json(*c.Shown) : Json(nullptr));
    EXPECT_EQ(state["variables"][1]["value"], 1);
    const Json& db = state["keys"][2];
    EXPECT_EQ(db["name"], "db");
    EXPECT_EQ(db["guid"], "D719B2CB-3D3A-4596-A3BC-DAD00E67656F");
    EXPECT_EQ(db["attribute_names"], Json({"NV", "BS", "RT", "TA"}));
    EXPECT_EQ(db["entries"], 3);
    ASSERT_EQ(db["lists"].size(), 2u);
    EXPECT_EQ(db["lists"][1], Json({{"offset", 804},
                                    {"type", "C1C41626-504C-4092-ACA9-41F936934328"},
                                    {"type_name", "SHA256"},
                                    {"list_size", 124},
                                    {"header_size", 0},
                                    {"signature_size", 48},
                                    {"entries", 2}}));
  }
}

TEST_F(BootedToolTest, SecureBootReportsAMalformedListAndWhatCameBeforeIt) {
  // A whole list of one hash, then a list whose size runs past the variable.
  Bytes dbx = HashList(1, 1);
  const std::size_t fault = dbx.size();
  Bytes broken = HashList(1, 2);
  broken[16] = 0xE8;  // SignatureListSize 1000
  broken[17] = 0x03;
  dbx = Concat({dbx, broken});
  std::vector<StoredVariable> variables = EnrolledKeys();
  variables.back() = Key(u"dbx", EFI_IMAGE_SECURITY_DATABASE_GUID, dbx);
  WriteFlashHolding(FlashFile(), variables);

  const std::vector<std::string> lines = Lines(RunOk({"secure-boot"}));
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[7],
            "  dbx         0x00000027 NV|BS|RT|TA, 152 bytes: 1 entry in 1 list (SHA256); "
            "malformed list at byte 76: SignatureListSize 1000 runs past the 76 bytes left");
  const Json dbxJson = Json::parse(RunOk({"secure-boot", "--json"}))["keys"][3];
  EXPECT_EQ(dbxJson["entries"], 1);
  EXPECT_EQ(dbxJson["lists"].size(), 1u);
  EXPECT_EQ(dbxJson["malformed"]["offset"], fault);
  EXPECT_NE(dbxJson["malformed"]["reason"].get<std::string>().find("runs past"), std::string::npos);
}

TEST_F(BootedToolTest, SecureBootIsABatchLineOfOneJsonDocument) {
  const ToolRun run = Run({"--json", "batch"}, "secure-boot\nsecure-boot\n");
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::vector<std::string> lines = Lines(run.Out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Json::parse(lines[1])["command"], "secure-boot");
}

// The value "SecureBoot" has for the whole boot in which setup's option is
// switched on, and for the next boot.
TEST_F(BootedToolTest, SecureBootFollowsSetupsOptionFromTheNextBootOn) {
  std::vector<StoredVariable> variables = EnrolledKeys();
  variables.push_back({u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID, true, false, 0, {0}});
  WriteFlashHolding(FlashFile(), variables);
  const std::string global = " 8BE4DF61-93CA-11D2-AA0D-00E098032B8C";
  std::string lines;
  for (const std::string& line :
       {"get SecureBoot" + global,
        std::string("set SecureBootSetup 7B59104A-C00D-4158-87FF-F04D6396A915 --attrs NV,BS,RT "
                    "--data 01010100040404"),
        "set SecureBoot" + global + " --attrs BS,RT --data 01", "get SecureBoot" + global}) {
    lines += line + "\n";
  }
  const ToolRun run = Run({"--json", "--cmos", "0x78=0x04", "batch"}, lines);
  std::vector<Json> documents;
  for (const std::string& line : Lines(run.Out)) documents.push_back(Json::parse(line));
  ASSERT_EQ(documents.size(), 4u) << run.Out << run.Err;
  EXPECT_EQ(documents[0]["data"], "00") << "the option was off at boot";
  EXPECT_EQ(documents[1]["status"], "EFI_SUCCESS");
  EXPECT_EQ(documents[2]["status"], "EFI_WRITE_PROTECTED") << "published once a boot";
  EXPECT_EQ(documents[3]["data"], "00");
  EXPECT_EQ(Lines(RunOk({"secure-boot"}))[2], "  SecureBoot  1 (0x00000006 BS|RT)");
}

struct RefusalCase {
  const char* What;
  std::string Before;   // batch lines that prepare the refusal
  std::string Refused;  // the refused command
  const char* Subject;  // what the failure line names
  const char* Status;
};

TEST_F(BootedToolTest, ARefusedWriteNamesItsStatusFailsAndChangesNothing) {
  const std::string guid = kTestGuid;
  const std::string locked = "set Locked " + guid + " --attrs NV,BS,RT --data 01\nlock Locked " +
                             guid + "\nready-to-lock\n";
  const RefusalCase cases[] = {
      {"count-based authenticated attributes", "",
       "set Counted " + guid + " --attrs 0x17 --data 00", "set Counted", "EFI_UNSUPPORTED"},
      {"set of a locked variable", locked, "set Locked " + guid + " --attrs NV,BS,RT --data 02",
       "set Locked", "EFI_WRITE_PROTECTED"},
      {"append to a locked variable", locked, "append Locked " + guid + " --data 02",
       "append Locked", "EFI_WRITE_PROTECTED"},
      {"delete of a locked variable", locked, "delete Locked " + guid, "delete Locked",
       "EFI_WRITE_PROTECTED"},
  };
  int n = 0;
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string baseline = "base" + std::to_string(n) + ".fd";
    const std::string refused = "refused" + std::to_string(n++) + ".fd";
    RunOk({"--flash", baseline, "batch"}, c.Before);
    const ToolRun run = Run({"--flash", refused, "batch"}, c.Before + c.Refused + "\n");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(Lines(run.Err), std::vector<std::string>{"nvramctl: " + std::string(c.Subject) + "-" +
                                                       guid + ": " + c.Status});
    EXPECT_EQ(ReadFile(Dir() / refused), ReadFile(Dir() / baseline)) << "the refusal wrote flash";
    // The JSON form names it too.
    const ToolRun json = Run({"--json", "--flash", refused, "batch"}, c.Before + c.Refused + "\n");
    EXPECT_EQ(json.ExitCode, 1);
    EXPECT_EQ(Json::parse(Lines(json.Out).back())["status"], c.Status);
  }
}

}  // namespace
}  // namespace nvramctl_test
