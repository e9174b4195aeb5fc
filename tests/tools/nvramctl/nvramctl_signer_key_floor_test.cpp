// The signature service's signer key floor is the booted platform's
// (--min-rsa-bits): a private authenticated variable signed with 1024-bit
// keys, as the UEFI conformance tests sign theirs, lives its whole life on a
// platform that accepts such keys, and none of it on one with the default
// floor of 2048 bits. The keys, a 1024-bit test root and two signers it
// issued, are made with the openssl command when the suite starts.
#include "key_life_fixture.h"

namespace nvramctl_test {
namespace {

constexpr char kName[] = "SctPrivate";
constexpr char kSecurityViolation[] = "EFI_SECURITY_VIOLATION";
constexpr char kSuccess[] = "EFI_SUCCESS";

class SignerKeyFloorTest : public KeyLifeTest {
 protected:
  static void SetUpTestSuite() {
    MakeKeyDirectory();
    MakeSelfSignedKey(KeyDirectory(), "root1024", 1024);
    MakeIssuedKey(KeyDirectory(), "first", "root1024", 1024);
    MakeIssuedKey(KeyDirectory(), "second", "root1024", 1024);
  }

  // A payload of `value` signed at `second` by `signer`, carrying its chain.
  std::string Signed(int second, const std::string& signer, const std::string& value,
                     bool append = false) {
    const std::filesystem::path data = Dir() / ("value-" + std::to_string(second));
    WriteBytes(data, Bytes(value.begin(), value.end()));
    return Sign(kName, kTestGuid, second, signer, data.string(),
                {.Append = append, .Cert = signer + "_chain.crt"});
  }

  // The same payload with its last byte (of the value) changed after signing.
  std::string Tampered(const std::string& payload) const {
    Bytes bytes = ReadBytes(payload);
    bytes.back() ^= 0x01;
    const std::string path = payload + ".tampered";
    WriteBytes(path, bytes);
    return path;
  }

  // GLOBAL for a platform whose floor is `bits` (0: the default, no option).
  static std::vector<std::string> Platform(const std::string& flash, unsigned bits) {
    std::vector<std::string> globals = {"--flash", flash, "--json"};
    if (bits != 0) globals.insert(globals.end(), {"--min-rsa-bits", std::to_string(bits)});
    return globals;
  }
};

struct Step {
  const char* What;
  std::string Payload;
  bool Append;
  const char* UnderDefault;  // the status with the default floor of 2048 bits
  const char* Under1024;     // the status with --min-rsa-bits 1024
  const char* ValueAfter;    // the value with --min-rsa-bits 1024 afterwards; null: absent
};

TEST_F(SignerKeyFloorTest, APrivateVariableSignedWith1024BitKeysLivesOnlyAboveItsFloor) {
  const std::string created = Signed(10, "first", "one");
  const std::string second = Signed(20, "first", "two");
  const Step steps[] = {
      {"create", created, false, kSecurityViolation, kSuccess, "one"},
      {"replay of the create", created, false, kSecurityViolation, kSecurityViolation, "one"},
      {"tampered payload", Tampered(Signed(19, "first", "bad")), false, kSecurityViolation,
       kSecurityViolation, "one"},
      {"new value", second, false, kSecurityViolation, kSuccess, "two"},
      {"older time", Signed(15, "first", "old"), false, kSecurityViolation, kSecurityViolation,
       "two"},
      {"another key", Signed(30, "second", "theirs"), false, kSecurityViolation,
       kSecurityViolation, "two"},
      {"append", Signed(40, "first", "+more", true), true, kSecurityViolation, kSuccess,
       "two+more"},
      {"delete", Signed(50, "first", ""), false, kSecurityViolation, kSuccess, nullptr},
      {"create again by another key", Signed(60, "second", "new owner"), false,
       kSecurityViolation, kSuccess, "new owner"},
  };
  for (unsigned floor : {0u, 1024u}) {
    const std::vector<std::string> platform =
        Platform((Dir() / ("floor" + std::to_string(floor) + ".fd")).string(), floor);
    const auto run = [&platform, this](std::vector<std::string> command) {
      command.insert(command.begin(), platform.begin(), platform.end());
      const std::string out = Run(command).Out;
      return Json::parse(out.empty() ? "{}" : out);
    };
    const Json state = run({"secure-boot"});
    EXPECT_EQ(state["min_rsa_bits"], floor == 0 ? 2048 : floor) << "the floor the platform booted with";
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.What) + ", floor " + std::to_string(floor));
      // The attributes are given, so that the driver alone decides.
      const Json written = run({step.Append ? "append" : "set", kName, kTestGuid, "--attrs",
                                kKeyAttributes, "--file", step.Payload});
      EXPECT_EQ(written["status"], std::string(floor == 0 ? step.UnderDefault : step.Under1024));
      const Json read = run({"get", kName, kTestGuid});
      const char* value = floor == 0 ? nullptr : step.ValueAfter;
      if (value == nullptr) {
        EXPECT_EQ(read["status"], "EFI_NOT_FOUND");
      } else {
        ASSERT_EQ(read["status"], kSuccess);
        const std::string raw = RunOk({"--flash", platform[1], "get", "--raw", kName, kTestGuid});
        EXPECT_EQ(raw, value);
      }
    }
  }
}

TEST_F(SignerKeyFloorTest, AFloorBelow1024OrMalformedIsAMalformedArgument) {
  for (const char* bits : {"1023", "0", "-1024", "2048bits", "", "16385", "99999999999999999999"}) {
    SCOPED_TRACE(bits);
    const ToolRun run = Run({"--min-rsa-bits", bits, "list"});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find("malformed --min-rsa-bits"), std::string::npos) << run.Err;
    EXPECT_FALSE(std::filesystem::exists(FlashFile())) << "booted with a malformed floor";
  }
}

TEST_F(SignerKeyFloorTest, SecureBootSaysWhichFloorTheBootHad) {
  const struct {
    std::vector<std::string> Globals;
    unsigned Floor;
  } cases[] = {{{}, 2048}, {{"--min-rsa-bits", "1024"}, 1024}, {{"--min-rsa-bits", "0x1000"}, 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Floor);
    std::vector<std::string> args = c.Globals;
    args.push_back("secure-boot");
    const std::vector<std::string> lines = Lines(RunOk(args));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "  signers     RSA keys of " + std::to_string(c.Floor) + " bits or more (--min-rsa-bits)");
    args.push_back("--json");
    EXPECT_EQ(Json::parse(RunOk(args))["min_rsa_bits"], c.Floor);
  }
}

}  // namespace
}  // namespace nvramctl_test
