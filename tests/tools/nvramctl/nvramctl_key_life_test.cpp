// The whole life of a machine's keys through nvramctl: a platform that starts
// in Setup mode enrols PK, KEK signed by PK, db and dbx signed by KEK, appends
// revoked hashes, refuses what the hierarchy does not allow, and goes back to
// Setup when PK is deleted with a payload PK signed.
#include "key_life_fixture.h"
#include "secureboot/secure_boot_state.h"
#include "stored_variables_flash.h"

namespace nvramctl_test {
namespace {

constexpr char kPk[] = "PK";
constexpr char kKek[] = "KEK";
constexpr char kDb[] = "db";
constexpr char kDbx[] = "dbx";

std::string HashHex(char digit) { return std::string(64, digit); }

class KeyLifeCycleTest : public KeyLifeTest {
 protected:
  // A list of SHA-256 hashes of one hex digit repeated, as revocations are.
  std::string Hashes(const std::string& file, std::initializer_list<char> digits) const {
    std::vector<std::string> args = {"siglist", "--owner", kKeyOwner, "--sha256"};
    for (char digit : digits) args.push_back(HashHex(digit));
    const std::string out = (Dir() / file).string();
    args.insert(args.end(), {"--out", out});
    RunOk(args);
    return out;
  }

  // What a variable reads as, raw.
  Bytes Value(const std::string& name, const std::string& guid) const {
    const std::string raw = RunOk({"get", "--raw", name, guid});
    return Bytes(raw.begin(), raw.end());
  }
};

StoredVariable StoredMode(std::uint8_t mode) {
  return {u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID, true, false, 0, {mode}};
}

TEST_F(KeyLifeCycleTest, SetupEnrolsTheHierarchyAndAPkDeleteSignedByPkReturnsToSetup) {
  WriteFlashHolding(FlashFile(), {StoredMode(1)});
  Json state = State();
  EXPECT_EQ(state["mode"]["name"], "Setup");
  EXPECT_EQ(Entry(state, "variables", "SetupMode")["value"], 1)
      << "the platform's secure boot module publishes the mode";

  // PK enrolment: Setup to User.
  const std::string pk = Sign(kPk, kGlobalGuidText, 1, "pk", KeyFile("pk.esl"));
  state = AcceptedThenState(kPk, kGlobalGuidText, pk);
  EXPECT_EQ(state["mode"]["name"], "User");
  EXPECT_EQ(state["deployment_mode_nv"]["value"], 0);
  EXPECT_EQ(Entry(state, "variables", "SetupMode")["value"], 0);
  EXPECT_EQ(Entry(state, "variables", "SecureBoot")["value"], 0)
      << "SecureBoot holds for the boot: Setup mode when it was published";
  EXPECT_EQ(Entry(state, "keys", kPk)["entries"], 1);
  EXPECT_EQ(Entry(state, "keys", kPk)["attribute_names"], Json({"NV", "BS", "RT", "TA"}));

  // KEK signed by PK, db signed by KEK, dbx of two hashes signed by KEK.
  ExpectAccepted(kKek, kGlobalGuidText, Sign(kKek, kGlobalGuidText, 2, "pk", KeyFile("kek.esl")));
  const std::string db = Sign(kDb, kDatabaseGuidText, 3, "kek", KeyFile("dbr.esl"));
  ExpectAccepted(kDb, kDatabaseGuidText, db);
  ExpectAccepted(kDbx, kDatabaseGuidText,
                 Sign(kDbx, kDatabaseGuidText, 4, "kek", Hashes("ab.esl", {'a', 'b'})));

  // An append of b and c keeps a and b and adds c alone: the list of two
  // loses its entry already present.
  ExpectAccepted(kDbx, kDatabaseGuidText,
                 Sign(kDbx, kDatabaseGuidText, 5, "kek", Hashes("bc.esl", {'b', 'c'}), {true, ""}),
                 true);
  Bytes expected = ReadBytes(Hashes("ab-again.esl", {'a', 'b'}));
  const Bytes c = ReadBytes(Hashes("c.esl", {'c'}));
  expected.insert(expected.end(), c.begin(), c.end());
  EXPECT_EQ(Value(kDbx, kDatabaseGuidText), expected);
  // An older append of nothing new: success, and nothing stored.
  const std::string before = FlashBytes();
  ExpectAccepted(kDbx, kDatabaseGuidText,
                 Sign(kDbx, kDatabaseGuidText, 1, "kek", Hashes("a.esl", {'a'}), {true, ""}), true);
  EXPECT_TRUE(FlashBytes() == before) << "an append that adds nothing wrote flash";
  // PK may sign what KEK signs.
  ExpectAccepted(kDbx, kDatabaseGuidText,
                 Sign(kDbx, kDatabaseGuidText, 6, "pk", Hashes("d.esl", {'d'}), {true, ""}), true);
  state = State();
  EXPECT_EQ(Entry(state, "keys", kKek)["entries"], 1);
  EXPECT_EQ(Entry(state, "keys", kDb)["entries"], 1);
  EXPECT_EQ(Entry(state, "keys", kDbx)["entries"], 4);
  EXPECT_EQ(state["mode"]["name"], "User") << "KEK and db writes leave the mode";

  // What the hierarchy refuses, each leaving the flash as it was.
  struct Refusal {
    const char* What;
    const char* Name;
    const char* Guid;
    std::string Payload;
  };
  const Refusal refusals[] = {
      {"db signed by a key not in KEK", kDb, kDatabaseGuidText,
       Sign(kDb, kDatabaseGuidText, 10, "other", KeyFile("other.esl"))},
      {"KEK signed by the KEK key instead of PK", kKek, kGlobalGuidText,
       Sign(kKek, kGlobalGuidText, 10, "kek", KeyFile("other.esl"))},
      {"PK signed by another key", kPk, kGlobalGuidText,
       Sign(kPk, kGlobalGuidText, 10, "other", KeyFile("other.esl"))},
      {"db with a timestamp older than the stored one", kDb, kDatabaseGuidText,
       Sign(kDb, kDatabaseGuidText, 2, "kek", KeyFile("other.esl"))},
      {"the db payload replayed", kDb, kDatabaseGuidText, db},
      {"the PK enrolment replayed", kPk, kGlobalGuidText, pk},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.What);
    ExpectRefused(refusal.Name, refusal.Guid, refusal.Payload, "EFI_SECURITY_VIOLATION");
  }

  // A signer that the enrolled KEK certificate issued, carried with its issuer.
  ExpectAccepted(kDb, kDatabaseGuidText,
                 Sign(kDb, kDatabaseGuidText, 11, "kekleaf", KeyFile("other.esl"),
                      {true, "kekleaf_chain.crt"}),
                 true);
  EXPECT_EQ(Entry(State(), "keys", kDb)["entries"], 2);

  // PK deleted by a payload PK signed: back to Setup.
  state = AcceptedThenState(kPk, kGlobalGuidText, Sign(kPk, kGlobalGuidText, 12, "pk", Empty()));
  EXPECT_EQ(state["mode"]["name"], "Setup");
  EXPECT_EQ(state["deployment_mode_nv"]["value"], 1);
  EXPECT_EQ(Entry(state, "variables", "SetupMode")["value"], 1);
  EXPECT_EQ(Entry(state, "keys", kPk)["present"], false);
  EXPECT_EQ(Entry(state, "keys", kKek)["entries"], 1) << "KEK outlives PK";
  // Without PK a KEK write needs a fresh descriptor, not a signature PK made.
  ExpectAccepted(kKek, kGlobalGuidText,
                 Sign(kKek, kGlobalGuidText, 13, "other", KeyFile("other.esl")));
  ExpectRefused(kKek, kGlobalGuidText, Sign(kKek, kGlobalGuidText, 13, "other", KeyFile("kek.esl")),
                "EFI_SECURITY_VIOLATION");
}

TEST_F(KeyLifeCycleTest, APlatformWithoutAStoredModeStartsInUserAndAPkDeleteSetsUpSetup) {
  // A fresh flash file: no "DeploymentModeNv".
  EXPECT_EQ(State()["mode"], Json({{"name", "User"}, {"value", 0}, {"stored", false}}));
  Json state = AcceptedThenState(kPk, kGlobalGuidText,
                                 Sign(kPk, kGlobalGuidText, 1, "pk", KeyFile("pk.esl")));
  EXPECT_EQ(state["mode"]["stored"], false) << "enrolling in User writes no mode";
  EXPECT_EQ(Entry(state, "variables", "SetupMode")["value"], 0) << "as published at boot";
  EXPECT_EQ(Entry(state, "keys", kPk)["entries"], 1);

  const std::vector<Json> deleted =
      Batch({WriteLine(kPk, kGlobalGuidText, Sign(kPk, kGlobalGuidText, 2, "pk", Empty())),
             "secure-boot"});
  EXPECT_EQ(deleted[0]["status"], "EFI_SUCCESS");
  EXPECT_EQ(deleted[0]["deleted"], true) << "a signed delete says so";
  state = deleted[1];
  EXPECT_EQ(state["mode"], Json({{"name", "Setup"}, {"value", 1}, {"stored", true}}));
  EXPECT_EQ(Entry(state, "variables", "SetupMode")["value"], 1);
  EXPECT_EQ(Entry(state, "keys", kPk)["present"], false);
}

TEST_F(KeyLifeCycleTest, TheModeVariablesTheDriverWroteAreReadOnly) {
  WriteFlashHolding(FlashFile(), {StoredMode(1)});
  const std::string modeGuid = "97E8965F-C761-4F48-B6E4-9FFA9CB2A2D6";
  const std::vector<Json> documents = Batch(
      {WriteLine(kPk, kGlobalGuidText, Sign(kPk, kGlobalGuidText, 1, "pk", KeyFile("pk.esl"))),
       "set SetupMode " + std::string(kGlobalGuidText) + " --attrs BS,RT --data 01",
       "delete SetupMode " + std::string(kGlobalGuidText),
       "set DeploymentModeNv " + modeGuid + " --attrs NV,BS,RT --data 01",
       "delete DeploymentModeNv " + modeGuid, "secure-boot"},
      1);
  EXPECT_EQ(documents[0]["status"], "EFI_SUCCESS");
  for (std::size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(documents[i]["status"], "EFI_WRITE_PROTECTED")
        << documents[i]["command"] << " " << documents[i]["name"];
  }
  EXPECT_EQ(documents[5]["mode"]["name"], "User");
  EXPECT_EQ(Entry(documents[5], "variables", "SetupMode")["value"], 0);
}

}  // namespace
}  // namespace nvramctl_test
