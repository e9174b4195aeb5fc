// Keys enrolled and updated with the standard Linux key tools rather than
// nvramctl sign: efitools' cert-to-efi-sig-list and sign-efi-sig-list (with
// explicit times) and sbvarsign, whose PKCS#7 carries signed attributes; and
// signers that an enrolled certificate issued, for the key databases and for
// an OS recovery variable under "dbr".
#include "key_life_fixture.h"
#include "secureboot/secure_boot_state.h"
#include "stored_variables_flash.h"

namespace nvramctl_test {
namespace {

constexpr char kSbvarsignAttributes[] =
    "NON_VOLATILE,BOOTSERVICE_ACCESS,RUNTIME_ACCESS,TIME_BASED_AUTHENTICATED_WRITE_ACCESS";

class KeyToolsTest : public KeyLifeTest {
 protected:
  void SetUp() override {
    KeyLifeTest::SetUp();
    for (const char* tool : {"cert-to-efi-sig-list", "sign-efi-sig-list", "sbvarsign"}) {
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh)";
    }
    WriteFlashHolding(FlashFile(),
                      {{u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID, true, false, 0, {1}}});
  }

  void RunReference(const std::string& program, const std::vector<std::string>& args) const {
    const ToolRun run = RunProgram(program, args, ToolInput{Dir().string(), ""});
    ASSERT_EQ(run.ExitCode, 0) << program << ": " << run.Err;
  }

  // cert-to-efi-sig-list of NAME.crt, in the test's directory.
  std::string EfitoolsList(const std::string& name) const {
    const std::string out = (Dir() / (name + ".efitools.esl")).string();
    RunReference("cert-to-efi-sig-list", {"-g", kKeyOwner, KeyFile(name + ".crt"), out});
    return out;
  }

  // sign-efi-sig-list -t Time(second) by `signer`.
  std::string EfitoolsSign(const std::string& variable, int second, const std::string& signer,
                           const std::string& data, bool append = false) {
    const std::string out =
        (Dir() / (variable + "-" + signer + "-" + std::to_string(second) + ".efitools.auth"))
            .string();
    std::vector<std::string> args = {
        "-t", Time(second), "-c", KeyFile(signer + ".crt"), "-k", KeyFile(signer + ".key")};
    if (append) args.push_back("-a");
    args.insert(args.end(), {variable, data, out});
    RunReference("sign-efi-sig-list", args);
    return out;
  }

  // sbvarsign by `signer`, at the current time.
  std::string Sbvarsign(const std::string& variable, const std::string& signer,
                        const std::string& data, bool append = false) {
    const std::string out = (Dir() / (variable + "-" + signer + ".sbvarsign.auth")).string();
    RunReference("sbvarsign",
                 {"--key", KeyFile(signer + ".key"), "--cert", KeyFile(signer + ".crt"), "--attr",
                  std::string(kSbvarsignAttributes) + (append ? ",APPEND_WRITE" : ""), "--output",
                  out, variable, data});
    return out;
  }

  std::string Hashes(const std::string& file, char digit) const {
    const std::string out = (Dir() / file).string();
    RunOk({"siglist", "--owner", kKeyOwner, "--sha256", std::string(64, digit), "--out", out});
    return out;
  }
};

TEST_F(KeyToolsTest, EfitoolsAndSbvarsignPayloadsEnrolAndUpdateTheKeys) {
  // PK and KEK from efitools, signed by PK.
  Json state =
      AcceptedThenState("PK", kGlobalGuidText, EfitoolsSign("PK", 1, "pk", EfitoolsList("pk")));
  EXPECT_EQ(state["mode"]["name"], "User");
  EXPECT_EQ(Entry(state, "variables", "SetupMode")["value"], 0);
  ExpectAccepted("KEK", kGlobalGuidText, EfitoolsSign("KEK", 2, "pk", EfitoolsList("kek")));
  ExpectRefused("KEK", kGlobalGuidText, EfitoolsSign("KEK", 3, "other", EfitoolsList("other")),
                "EFI_SECURITY_VIOLATION");

  // db from efitools by a signer the enrolled KEK certificate issued; only
  // the signer's certificate is carried.
  ExpectAccepted("db", kDatabaseGuidText, EfitoolsSign("db", 3, "kekleaf", EfitoolsList("dbr")));
  ExpectRefused("db", kDatabaseGuidText, EfitoolsSign("db", 4, "other", EfitoolsList("other")),
                "EFI_SECURITY_VIOLATION");

  // dbx and a db append from sbvarsign, signed attributes and the time of now:
  // by the issued signer and by KEK itself.
  ExpectAccepted("dbx", kDatabaseGuidText, Sbvarsign("dbx", "kekleaf", Hashes("a.esl", 'a')));
  ExpectAccepted("db", kDatabaseGuidText, Sbvarsign("db", "kek", EfitoolsList("other"), true),
                 true);
  ExpectRefused("dbx", kDatabaseGuidText, Sbvarsign("dbx", "other", Hashes("b.esl", 'b')),
                "EFI_SECURITY_VIOLATION");

  state = State();
  EXPECT_EQ(Entry(state, "keys", "KEK")["entries"], 1);
  EXPECT_EQ(Entry(state, "keys", "db")["entries"], 2);
  EXPECT_EQ(Entry(state, "keys", "dbx")["entries"], 1);

  // PK deleted with an efitools payload of no data, later than its enrolment.
  state = AcceptedThenState("PK", kGlobalGuidText, EfitoolsSign("PK", 9, "pk", Empty()));
  EXPECT_EQ(state["mode"]["name"], "Setup");
  EXPECT_EQ(Entry(state, "variables", "SetupMode")["value"], 1);
}

TEST_F(KeyToolsTest, AnOsRecoveryVariableIsSignedByASignerTheDbrCertificateIssued) {
  ExpectAccepted("PK", kGlobalGuidText, Sign("PK", kGlobalGuidText, 1, "pk", KeyFile("pk.esl")));
  ExpectAccepted("KEK", kGlobalGuidText, Sign("KEK", kGlobalGuidText, 2, "pk", KeyFile("kek.esl")));
  ExpectAccepted("dbr", kDatabaseGuidText,
                 Sign("dbr", kDatabaseGuidText, 3, "kek", KeyFile("dbr.esl")));
  WriteBytes(Dir() / "recovery", {'r', 'e', 'c'});
  const std::string data = (Dir() / "recovery").string();
  ExpectRefused("OsRecovery0001", kTestGuid, Sign("OsRecovery0001", kTestGuid, 4, "other", data),
                "EFI_SECURITY_VIOLATION");
  ExpectAccepted(
      "OsRecovery0001", kTestGuid,
      Sign("OsRecovery0001", kTestGuid, 4, "dbrleaf", data, {false, "dbrleaf_chain.crt"}));
  EXPECT_EQ(RunOk({"get", "--raw", "OsRecovery0001", kTestGuid}), "rec");
}

}  // namespace
}  // namespace nvramctl_test
