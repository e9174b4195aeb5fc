// Secure boot keys enrolled through `nvramctl mount` as Linux does it: the
// .auth files of efitools written to the key files with their attribute word
// in front, and sbkeysync syncing a keystore, in the boot phase and at
// runtime. A payload of the wrong signer is refused with EACCES and leaves
// flash untouched; "SetupMode" and "SecureBoot" read through the mount follow
// the driver's mode.
#include <fcntl.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "linux_tools_fixture.h"
#include "secureboot/secure_boot_state.h"
#include "stored_variables_flash.h"
#include "test_keys.h"

namespace nvramctl_test {
namespace {

constexpr char kDatabaseGuidFile[] = "d719b2cb-3d3a-4596-a3bc-dad00e67656f";
constexpr char kStoredModeFile[] = "DeploymentModeNv-97e8965f-c761-4f48-b6e4-9ffa9cb2a2d6";
constexpr char kOwner[] = "11111111-2222-3333-4444-555555555555";
// NV, BS, RT and time-based authenticated, as the key variables are written.
constexpr std::uint32_t kKeyAttributes = 0x27;
constexpr std::uint32_t kAppendWrite = 0x40;

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string AttributeWord(std::uint32_t attributes) {
  std::string word;
  for (int shift = 0; shift < 32; shift += 8) word += static_cast<char>(attributes >> shift);
  return word;
}

struct RuntimeEnrolmentStep;

class SecureBootOnMountTest : public LinuxToolsTest {
 protected:
  void SetUp() override {
    LinuxToolsTest::SetUp();
    if (IsSkipped()) return;
    RequirePrograms({"cert-to-efi-sig-list", "sign-efi-sig-list", "sbkeysync", "openssl"});
    if (IsSkipped()) return;
    keys_ = Dir() / "keys";
    std::filesystem::create_directory(keys_);
    for (const char* key : {"pk", "kek", "db", "other"}) MakeSelfSignedKey(keys_, key);
    // Setup mode stored, so that the first PK enrols and the mode changes.
    WriteFlashHolding(FlashFile(),
                      {{u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID, true, false, 0, {1}}});
  }

  void RunReference(const std::string& program, const std::vector<std::string>& args) const {
    const ToolRun run = RunProgram(program, args);
    ASSERT_EQ(run.ExitCode, 0) << program << ": " << run.Err;
  }

  // cert-to-efi-sig-list of KEY's certificate.
  std::string List(const std::string& key) const {
    const std::string out = (keys_ / (key + ".esl")).string();
    RunReference("cert-to-efi-sig-list", {"-g", kOwner, (keys_ / (key + ".crt")).string(), out});
    return out;
  }

  // sign-efi-sig-list of `variable` over the file `data`, by SIGNER at
  // `second` seconds into 2025; the .auth file's path, below `dir` when given.
  std::string Auth(const std::string& variable, const std::string& data, const std::string& signer,
                   int second, bool append = false, const std::filesystem::path& dir = {}) const {
    const std::filesystem::path outDir = dir.empty() ? keys_ : dir;
    const std::string out =
        (outDir / (variable + "-" + signer + "-" + std::to_string(second) + ".auth")).string();
    std::vector<std::string> args = {"-t", "2025-01-01 00:00:" + std::to_string(10 + second),
                                     "-c", (keys_ / (signer + ".crt")).string(),
                                     "-k", (keys_ / (signer + ".key")).string()};
    if (append) args.push_back("-a");
    args.insert(args.end(), {variable, data, out});
    RunReference("sign-efi-sig-list", args);
    return out;
  }

  // An empty file: the data of a signed delete.
  std::string Empty() const {
    const std::string out = (keys_ / "empty").string();
    std::ofstream(out, std::ios::binary).flush();
    return out;
  }

  // The attribute word and the .auth file in one write, after `chattr -i` of
  // a key file that is there (efivarfs keeps key files immutable): 0 or the errno.
  int WriteKey(const std::string& file, const std::string& auth, bool append = false) const {
    if (FileSize(File(file)) >= 0) {
      EXPECT_EQ(SetImmutable(File(file), false), 0) << file;
    }
    return WriteFile(File(file),
                     AttributeWord(kKeyAttributes | (append ? kAppendWrite : 0)) + FileBytes(auth),
                     O_CREAT);
  }

  // A mode variable as the mount shows it: the file's bytes in hex, or "absent".
  std::string ModeFile(const char* name) const {
    const std::optional<std::string> bytes =
        ReadWholeFile(File(std::string(name) + "-" + kGlobalGuidFile));
    return bytes ? Hex(*bytes) : "absent";
  }

  // The same as nvramctl reads it in a new boot of the flash file.
  std::string ModeOnFlash(const char* name) const {
    const Json got = BatchOnFlash({std::string("get ") + name + " " + kGlobalGuidText}).back();
    if (got["status"] != "EFI_SUCCESS") return "absent";
    return Hex(AttributeWord(got["attributes"].get<std::uint32_t>())) + got["data"].get<std::string>();
  }

  // An empty keystore for sbkeysync: a folder for each of PK, KEK and db.
  std::filesystem::path Keystore() const {
    const std::filesystem::path store = Dir() / "keystore";
    for (const char* folder : {"PK", "KEK", "db"}) {
      std::filesystem::create_directories(store / folder);
    }
    return store;
  }
  // sbkeysync of `store` alone, PK included, onto the mount.
  std::vector<std::string> SyncArguments(const std::filesystem::path& store) const {
    return {"--pk", "--no-default-keystores", "--keystore", store.string(),
            "--efivars-path", MountDir().string(), "--verbose"};
  }

  // The entries of each key variable after a new boot, "PK=1 KEK=1 db=0 dbx=0 ".
  std::string KeysOnFlash() const { return KeyEntries(BatchOnFlash({"secure-boot"}).back()); }
  static std::string KeyEntries(const Json& state) {
    std::string shown;
    for (const Json& key : state["keys"]) {
      shown += key["name"].get<std::string>() + "=" + std::to_string(key["entries"].get<int>()) + " ";
    }
    return shown;
  }

  // Which list each key file holds through the mount, by the key whose .esl
  // it is, "PK=pk KEK=kek db=- " ("-" absent, "?" none of them).
  std::string KeysOnMount() const;
  // The mode record, "SetupMode" and the keys as the mount shows them.
  void ExpectOnMount(const std::string& storedMode, const std::string& setupMode,
                     const std::string& keys) const {
    const std::optional<std::string> mode = ReadWholeFile(File(kStoredModeFile));
    EXPECT_EQ(mode ? Hex(*mode) : "absent", storedMode);
    EXPECT_EQ(ModeFile("SetupMode"), setupMode);
    EXPECT_EQ(KeysOnMount(), keys);
  }
  // The same in a new boot of the flash file (the mount must be gone):
  // whether a boot publishes "SetupMode" is the platform's part, but one that
  // is there never says other than the mode.
  void ExpectAfterNewBoot(const char* mode, int setupMode, const std::string& keys) const {
    const Json state = BatchOnFlash({"secure-boot"}).back();
    EXPECT_EQ(state["mode"]["name"], mode);
    EXPECT_EQ(KeyEntries(state), keys);
    for (const Json& variable : state["variables"]) {
      if (variable["name"] == "SetupMode" && variable["present"] == true) {
        EXPECT_EQ(variable["value"], setupMode);
      }
    }
  }
  // At runtime in a new boot, the PK deleted by the signed delete `auth`:
  // Setup at once, "SetupMode" 1, KEK and db kept.
  void DeletePlatformKeyAtRuntime(const std::string& auth);
  // The runtime enrolment of db, KEK and PK from Setup mode, each step by
  // `enrol`, checked right after and in a new boot; then the PK deleted.
  void EnrolAtRuntime(const std::function<void(const RuntimeEnrolmentStep&, int)>& enrol);

  std::filesystem::path keys_;
};

const std::string kPkFile = std::string("PK-") + kGlobalGuidFile;
const std::string kKekFile = std::string("KEK-") + kGlobalGuidFile;
const std::string kDbFile = std::string("db-") + kDatabaseGuidFile;

struct KeyWrite {
  const char* What;
  const std::string& File;
  std::string Auth;
  bool Append;
  int Errno;  // 0: accepted
};

// These serve in the boot phase, as setup or a provisioning tool meets the
// machine before an operating system; the tests after them serve at runtime.
const std::vector<std::string> kBootPhase = {"--keep-boot-phase"};

TEST_F(SecureBootOnMountTest, AuthFilesWrittenToTheKeyFilesEnrolAndAWrongSignerChangesNothing) {
  const std::string secureBoot = ModeOnFlash("SecureBoot");
  ASSERT_EQ(ModeOnFlash("SetupMode"), "0600000001") << "published at boot";
  ASSERT_TRUE(Mount({}, kBootPhase));
  EXPECT_EQ(ModeFile("SetupMode"), "0600000001");
  EXPECT_EQ(ModeFile("SecureBoot"), secureBoot);

  const KeyWrite writes[] = {
      {"PK enrolled in Setup mode", kPkFile, Auth("PK", List("pk"), "pk", 1), false, 0},
      {"a KEK signed by another key than PK", kKekFile, Auth("KEK", List("other"), "other", 2),
       false, EACCES},
      {"a KEK signed by PK", kKekFile, Auth("KEK", List("kek"), "pk", 2), false, 0},
      {"a first db signed by another key than KEK", kDbFile, Auth("db", List("other"), "other", 3),
       false, EACCES},
      {"a db signed by KEK", kDbFile, Auth("db", List("db"), "kek", 3), false, 0},
      {"a db replaced by another key than KEK", kDbFile, Auth("db", List("other"), "other", 4),
       false, EACCES},
      {"a db append signed by KEK", kDbFile, Auth("db", List("other"), "kek", 5, true), true, 0},
      {"a PK replaced by another key than PK", kPkFile, Auth("PK", List("other"), "other", 6),
       false, EACCES},
  };
  for (const KeyWrite& write : writes) {
    const std::string flash = FileBytes(FlashFile());
    const std::optional<std::string> before = ReadWholeFile(File(write.File));
    EXPECT_EQ(WriteKey(write.File, write.Auth, write.Append), write.Errno) << write.What;
    if (write.Errno == 0) continue;
    // Nothing changed: no file where there was no variable, the same value,
    // the same flash.
    EXPECT_EQ(ReadWholeFile(File(write.File)), before) << write.What;
    EXPECT_EQ(FileBytes(FlashFile()), flash) << write.What;
  }
  EXPECT_EQ(ModeFile("SetupMode"), "0600000000") << "User from the PK enrolment on";
  EXPECT_EQ(ModeFile("SecureBoot"), secureBoot);
  ASSERT_EQ(Unmount(), 0) << MountErrors();
  EXPECT_EQ(KeysOnFlash(), "PK=1 KEK=1 db=2 dbx=0 ");

  // A signed delete of PK: Setup again, published at once.
  ASSERT_TRUE(Mount({}, kBootPhase));
  EXPECT_EQ(WriteKey(kPkFile, Auth("PK", Empty(), "pk", 7)), 0);
  EXPECT_EQ(ModeFile("SetupMode"), "0600000001");
  EXPECT_EQ(FileSizeOnceReleased(File(kPkFile)), -ENOENT);
  ASSERT_EQ(Unmount(), 0) << MountErrors();
  EXPECT_EQ(KeysOnFlash(), "PK=0 KEK=1 db=2 dbx=0 ");
  EXPECT_EQ(BatchOnFlash({"secure-boot"}).back()["mode"]["name"], "Setup");
}

// sbkeysync writes every key it finds missing as an append of NV, BS, RT and
// time-based authenticated, so the keystore's .auth files are signed so.
TEST_F(SecureBootOnMountTest, SbkeysyncEnrolsAKeystoreAndFindsNothingLeftToDoAfterwards) {
  const std::filesystem::path store = Keystore();
  Auth("PK", List("pk"), "pk", 1, true, store / "PK");
  Auth("KEK", List("kek"), "pk", 2, true, store / "KEK");
  Auth("db", List("db"), "kek", 3, true, store / "db");
  const std::vector<std::string> sync = SyncArguments(store);

  ASSERT_TRUE(Mount({}, kBootPhase));
  const ToolRun first = RunOnMount("sbkeysync", sync);
  EXPECT_EQ(first.ExitCode, 0) << first.Out << first.Err;
  EXPECT_EQ(ModeFile("SetupMode"), "0600000000");
  const std::string flash = FileBytes(FlashFile());
  const ToolRun again = RunOnMount("sbkeysync", sync);
  EXPECT_EQ(again.ExitCode, 0) << again.Out << again.Err;
  EXPECT_EQ(again.Out.find("Inserting"), std::string::npos) << again.Out;
  EXPECT_EQ(FileBytes(FlashFile()), flash) << "a second sync writes nothing";
  ASSERT_EQ(Unmount(), 0) << MountErrors();

  EXPECT_EQ(KeysOnFlash(), "PK=1 KEK=1 db=1 dbx=0 ");
  EXPECT_EQ(BatchOnFlash({"secure-boot"}).back()["mode"]["name"], "User");
}

// Stored modes as the mount shows "DeploymentModeNv": NV, BS, RT and the mode.
constexpr char kSetupStored[] = "0700000001";
constexpr char kUserStored[] = "0700000000";
// The mount without --keep-boot-phase: after exit-boot-services, as the
// operating system meets the machine.
const std::vector<std::string> kRuntimePhase = {};

std::string SecureBootOnMountTest::KeysOnMount() const {
  std::string shown;
  for (const auto& [name, file] : {std::pair{"PK", &kPkFile}, std::pair{"KEK", &kKekFile},
                                   std::pair{"db", &kDbFile}}) {
    const std::optional<std::string> bytes = ReadWholeFile(File(*file));
    std::string holds = bytes ? "?" : "-";
    for (const char* key : {"pk", "kek", "db", "other"}) {
      const std::filesystem::path list = keys_ / (std::string(key) + ".esl");
      if (bytes && std::filesystem::exists(list) &&
          *bytes == AttributeWord(kKeyAttributes) + FileBytes(list)) {
        holds = key;
      }
    }
    shown += std::string(name) + "=" + holds + " ";
  }
  return shown;
}

void SecureBootOnMountTest::DeletePlatformKeyAtRuntime(const std::string& auth) {
  ASSERT_TRUE(Mount({}, kRuntimePhase));
  EXPECT_EQ(WriteKey(kPkFile, auth), 0) << "the PK delete";
  EXPECT_EQ(FileSizeOnceReleased(File(kPkFile)), -ENOENT);
  ExpectOnMount(kSetupStored, "0600000001", "PK=- KEK=kek db=db ");
  ASSERT_EQ(Unmount(), 0) << MountErrors();
  ExpectAfterNewBoot("Setup", 1, "PK=0 KEK=1 db=1 dbx=0 ");
}

// The order in which Linux users enrol their own keys at runtime from Setup
// mode: db signed by KEK, KEK signed by PK, then PK, which ends Setup mode.
// Step i's .auth file is signed at second i + 1; "SetupMode" stays as it was
// until PK.
struct RuntimeEnrolmentStep {
  const char* Variable;
  const std::string& File;
  const char* Key;  // whose list it enrols
  const char* Signer;
  const char* StoredMode;  // after the step
  const char* Keys;        // KeysOnMount after the step
};

const RuntimeEnrolmentStep kRuntimeEnrolment[] = {
    {"db", kDbFile, "db", "kek", kSetupStored, "PK=- KEK=- db=db "},
    {"KEK", kKekFile, "kek", "pk", kSetupStored, "PK=- KEK=kek db=db "},
    {"PK", kPkFile, "pk", "pk", kUserStored, "PK=pk KEK=kek db=db "},
};

// `enrol` is given the step and the second its .auth file is signed at.
void SecureBootOnMountTest::EnrolAtRuntime(
    const std::function<void(const RuntimeEnrolmentStep&, int)>& enrol) {
  ASSERT_TRUE(Mount({}, kRuntimePhase));
  const std::string setupModeBefore = ModeFile("SetupMode");
  int second = 0;
  for (const RuntimeEnrolmentStep& step : kRuntimeEnrolment) {
    SCOPED_TRACE(step.Variable);
    enrol(step, ++second);
    const bool platformKey = &step.File == &kPkFile;
    ExpectOnMount(step.StoredMode, platformKey ? "0600000000" : setupModeBefore, step.Keys);
  }
  ASSERT_EQ(Unmount(), 0) << MountErrors();
  ExpectAfterNewBoot("User", 0, "PK=1 KEK=1 db=1 dbx=0 ");

  DeletePlatformKeyAtRuntime(Auth("PK", Empty(), "pk", ++second));
}

TEST_F(SecureBootOnMountTest, AtRuntimeAuthFilesEnrolDbKekThenPkAndAPkDeleteReturnsToSetup) {
  EnrolAtRuntime([this](const RuntimeEnrolmentStep& step, int second) {
    EXPECT_EQ(WriteKey(step.File, Auth(step.Variable, List(step.Key), step.Signer, second)), 0);
  });
}

// The same by sbkeysync, one run a step as each key joins the keystore; it
// writes each key it finds missing as an append.
TEST_F(SecureBootOnMountTest, AtRuntimeSbkeysyncEnrolsDbKekThenPkAndAPkDeleteReturnsToSetup) {
  const std::filesystem::path store = Keystore();
  const std::vector<std::string> sync = SyncArguments(store);
  EnrolAtRuntime([&](const RuntimeEnrolmentStep& step, int second) {
    Auth(step.Variable, List(step.Key), step.Signer, second, true, store / step.Variable);
    const ToolRun run = RunOnMount("sbkeysync", sync);
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    // It exits 0 also when a write failed, saying so.
    EXPECT_EQ((run.Out + run.Err).find("Error"), std::string::npos) << run.Out << run.Err;
  });
}

}  // namespace
}  // namespace nvramctl_test
