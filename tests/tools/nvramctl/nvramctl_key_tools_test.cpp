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

// A day of June: sbvarsign writes the month counted from 0, which stays a
// month (May) for every month but January.
constexpr char kSbvarsignNow[] = "2026-06-15 12:00:00";

constexpr char kSbvarsignAttributes[] =
    "NON_VOLATILE,BOOTSERVICE_ACCESS,RUNTIME_ACCESS,TIME_BASED_AUTHENTICATED_WRITE_ACCESS";

class KeyToolsTest : public KeyLifeTest {
 protected:
  void SetUp() override {
    KeyLifeTest::SetUp();
    for (const char* tool : {"cert-to-efi-sig-list", "sign-efi-sig-list", "sbvarsign", "faketime"}) {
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

  // sbvarsign by `signer`, with the clock at `now` (UTC): sbvarsign stamps
  // its payload with the present time, which libfaketime pins. The library is
  // preloaded by hand rather than through the faketime wrapper, so that the
  // pin holds when the whole test already runs under a faked clock.
  std::string Sbvarsign(const std::string& variable, const std::string& signer,
                        const std::string& data, bool append = false,
                        const std::string& now = kSbvarsignNow) {
    const std::string out =
        (Dir() / (variable + "-" + signer + "-" + std::to_string(++signed_) + ".sbvarsign.auth"))
            .string();
    RunReference("env", {"-u", "FAKETIME_SHARED", "LD_PRELOAD=/usr/$LIB/faketime/libfaketime.so.1",
                         "FAKETIME=@" + now, "TZ=UTC", "sbvarsign", "--key", KeyFile(signer + ".key"),
                         "--cert", KeyFile(signer + ".crt"), "--attr",
                         std::string(kSbvarsignAttributes) + (append ? ",APPEND_WRITE" : ""),
                         "--output", out, variable, data});
    return out;
  }

  std::string Hashes(const std::string& file, char digit) const {
    const std::string out = (Dir() / file).string();
    RunOk({"siglist", "--owner", kKeyOwner, "--sha256", std::string(64, digit), "--out", out});
    return out;
  }

 private:
  int signed_ = 0;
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

  // dbx and a db append from sbvarsign, signed attributes and the time it
  // is run at: by the issued signer and by KEK itself.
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

// sbvarsign's stamp on days that test the calendar: the month it writes is
// counted from 0, so a plain write made in January carries month 0 and is
// refused with the field named, while an append takes any time and the last
// day of the year (month 11, day 31) is still a time the driver reads.
TEST_F(KeyToolsTest, SbvarsignStampsOfCalendarEdgesAreTakenAsTheDriverReadsThem) {
  ExpectAccepted("PK", kGlobalGuidText, EfitoolsSign("PK", 1, "pk", EfitoolsList("pk")));
  ExpectAccepted("KEK", kGlobalGuidText, EfitoolsSign("KEK", 2, "pk", EfitoolsList("kek")));
  struct Case {
    const char* Now;
    const char* Variable;
    const char* Certificate;  // of the signature list written
    bool Append;
    const char* Fault;  // named on the refusal line; null when accepted
  } const cases[] = {
      {"2027-01-04 10:00:00", "db", "other", false, "Month is 0 (1-12)"},
      {"2024-02-29 08:00:00", "db", "other", false, nullptr},
      {"2027-01-31 23:59:59", "db", "dbr", true, nullptr},
      {"2026-12-31 23:59:59", "dbx", "other", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Now);
    const std::string payload =
        Sbvarsign(c.Variable, "kek", EfitoolsList(c.Certificate), c.Append, c.Now);
    if (c.Fault == nullptr) {
      ExpectAccepted(c.Variable, kDatabaseGuidText, payload, c.Append);
      continue;
    }
    ExpectRefused(c.Variable, kDatabaseGuidText, payload, "EFI_SECURITY_VIOLATION", c.Append);
    const std::string err = Write(c.Variable, kDatabaseGuidText, payload, c.Append).Err;
    EXPECT_NE(err.find(std::string("TimeStamp cannot be a time: ") + c.Fault), std::string::npos)
        << err;
    EXPECT_NE(err.find("sign-efi-sig-list -t or nvramctl sign"), std::string::npos) << err;
  }
  const Json state = State();
  EXPECT_EQ(Entry(state, "keys", "db")["entries"], 2);
  EXPECT_EQ(Entry(state, "keys", "dbx")["entries"], 1);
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
