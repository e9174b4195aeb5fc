// Crash safety of the secure boot keys through the whole driver: a PK
// enrolment in Setup mode and a KEK-signed append to db, each cut at every
// programmed byte and during every erase. After each cut the machine boots on
// what flash holds; the keys read as the old set or the new one byte for byte,
// the mode agrees with them, and the next key write behaves as it should.
//
// An enrolment writes two records: "PK", then "DeploymentModeNv" = 0 ("SetupMode"
// is volatile). A cut between them leaves the PK enrolled while the stored mode
// still says Setup. Start-up writes nothing, so the machine then runs in Setup
// mode with a PK: signatures are checked all the same (they follow the PK, not
// the mode), and the next PK write, which must be signed by that PK, completes
// the change to User mode. The enrolment sweep counts such cuts and checks
// exactly that.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "host/flash/flash_gtest_checks.h"
#include "host/flash/power_cut_sweep.h"
#include "secureboot/secure_boot_layer_state.h"
#include "secureboot/secure_boot_state.h"
#include "tests/crash/key_platform.h"
#include "tests/support/store_fixture.h"
#include "uefi/guids.h"

namespace crash {
namespace {

using nvtest::StatusText;

constexpr UINT32 kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kAppend = EFI_VARIABLE_APPEND_WRITE;
const EFI_GUID& kGlobal = EFI_GLOBAL_VARIABLE;
const EFI_GUID& kSecurity = EFI_IMAGE_SECURITY_DATABASE_GUID;

constexpr EFI_GUID kChurnGuid = MakeGuid("5B1C7E42-93AD-4F60-8E2B-1D4C6A7F9E03");

const Bytes kModeUser{0};
const Bytes kModeSetup{1};

// What a sweep saw, for the report.
struct Tally {
  std::uint64_t Old = 0;
  std::uint64_t New = 0;
  std::uint64_t PkWithoutModeChange = 0;
};

class KeyWriteCutTest : public ::testing::Test {
 protected:
  // A platform in Setup mode: a stored "DeploymentModeNv" of 1 (which start-up
  // lets SetVariable create once) and no PK.
  void BootInSetupMode() {
    ASSERT_NO_FATAL_FAILURE(platform_.Boot());
    ASSERT_EQ(StatusText(EFI_SUCCESS),
              StatusText(platform_.Set(u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID, kNvBsRt, kModeSetup)));
    ASSERT_NO_FATAL_FAILURE(platform_.Boot());
    const KeyState state = platform_.Read();
    ASSERT_FALSE(state.Pk.has_value());
    ASSERT_EQ(state.Mode, SECURE_BOOT_SETUP);
  }

  EFI_STATUS WriteKey(std::u16string_view name, const EFI_GUID& guid, UINT32 attributes,
                      const Bytes& payload, const test_pki::Identity& signer) {
    return platform_.Set(name, guid, attributes,
                         SignedWrite(name, guid, attributes, ++clock_, payload, signer));
  }

  void EnrolKeys();
  Bytes DbAppendWrite();
  // Sweeps a KEK-signed append to db (`write`, from DbAppendWrite) from the
  // enrolled keys; `reclaims` says whether it rewrites the store.
  void SweepDbAppend(const Bytes& write, bool reclaims);

  Bytes PkList() const { return CertificateList(Keys().Pk); }
  Bytes KekList() const { return CertificateList(Keys().Kek); }
  Bytes DbList() const { return sigtest::Concat({CertificateList(Keys().Db), HashList(0, 3)}); }

  // Sweeps `write` from what flash holds now, booted as `old`; `classify`
  // names the state a cut left (or fails) and makes the checks that follow.
  Tally Sweep(const KeyState& old, const std::function<void()>& write,
              const std::function<void(const KeyState&, const std::string&, Tally&)>& classify) {
    Tally tally;
    int failures = 0;
    const host::PowerCutSweepSize size = host::SweepPowerCuts(
        platform_.Flash(), [&] { platform_.Boot(); }, write,
        [&](const host::PowerCutPoint& point) {
          if (failures >= 3) return;
          const bool erase = point.Plan.Trigger == host::PowerCutTrigger::DuringErase;
          const std::string where =
              (erase ? "cut in erase " : "cut after byte ") + std::to_string(point.Plan.Count);
          EXPECT_TRUE(host::NoFlashViolations(platform_.Flash())) << where;
          platform_.Flash().ClearViolations();
          platform_.Boot();
          classify(platform_.Read(), where, tally);
          EXPECT_TRUE(host::NoFlashViolations(platform_.Flash())) << where << ", after the checks";
          if (::testing::Test::HasFailure()) ++failures;
        });
    std::printf("[ cut sweep ] %s: %llu byte cuts, %llu erase cuts; old %llu, new %llu",
                ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                static_cast<unsigned long long>(size.ProgrammedBytes),
                static_cast<unsigned long long>(size.Erases), static_cast<unsigned long long>(tally.Old),
                static_cast<unsigned long long>(tally.New));
    if (tally.PkWithoutModeChange != 0) {
      std::printf(", PK enrolled with the mode still Setup %llu",
                  static_cast<unsigned long long>(tally.PkWithoutModeChange));
    }
    std::printf("\n");
    RecordProperty("byte_cuts", std::to_string(size.ProgrammedBytes));
    RecordProperty("erase_cuts", std::to_string(size.Erases));
    RecordProperty("pk_without_mode_change", std::to_string(tally.PkWithoutModeChange));
    EXPECT_GT(size.ProgrammedBytes, 0u);
    EXPECT_GT(tally.Old, 0u);
    // The sweep leaves the part as it was.
    platform_.Boot();
    EXPECT_EQ(Describe(platform_.Read()), Describe(old)) << "after the sweep";
    return tally;
  }

  KeyPlatform platform_;
  std::uint32_t clock_ = 0;
};

TEST_F(KeyWriteCutTest, PkEnrolmentInSetupMode) {
  ASSERT_NO_FATAL_FAILURE(BootInSetupMode());
  const KeyState old = platform_.Read();
  const Bytes enrolment = SignedWrite(u"PK", kGlobal, kKeyAttributes, ++clock_, PkList(), Keys().Pk);
  auto enrol = [&] { (void)platform_.Set(u"PK", kGlobal, kKeyAttributes, enrolment); };

  // Uncut: PK enrolled, the mode User and published, also after a reboot
  // (where "SetupMode", being volatile, is gone until the next mode change).
  const std::vector<UINT8> start = platform_.Flash().Snapshot();
  ASSERT_EQ(StatusText(EFI_SUCCESS), StatusText(platform_.Set(u"PK", kGlobal, kKeyAttributes, enrolment)));
  KeyState enrolled = old;
  enrolled.Pk = PkList();
  enrolled.DeploymentModeNv = kModeUser;
  enrolled.SetupMode = kModeUser;
  enrolled.Mode = SECURE_BOOT_USER;
  ASSERT_EQ(Describe(platform_.Read()), Describe(enrolled));
  ASSERT_NO_FATAL_FAILURE(platform_.Boot());
  KeyState updated = enrolled;
  updated.SetupMode.reset();
  ASSERT_EQ(platform_.Read(), updated) << Describe(platform_.Read());
  platform_.Flash().Restore(start);
  platform_.Flash().Reboot();

  // The PK record made, the mode record not.
  KeyState halfway = updated;
  halfway.DeploymentModeNv = kModeSetup;
  halfway.Mode = SECURE_BOOT_SETUP;

  const std::uint32_t clockAtSweep = clock_;
  const Tally tally = Sweep(old, enrol, [&](const KeyState& state, const std::string& where, Tally& t) {
    clock_ = clockAtSweep;
    if (state == old) {
      ++t.Old;
      // Enrolling again works as the first time did.
      EXPECT_EQ(StatusText(EFI_SUCCESS), StatusText(platform_.Set(u"PK", kGlobal, kKeyAttributes, enrolment)))
          << where;
      EXPECT_EQ(Describe(platform_.Read()), Describe(enrolled)) << where << ", enrolled again";
    } else if (state == updated) {
      ++t.New;
      EXPECT_EQ(StatusText(EFI_SECURITY_VIOLATION),
                StatusText(WriteKey(u"KEK", kGlobal, kKeyAttributes, KekList(), Keys().Kek)))
          << where << ": a KEK not signed by the PK";
      EXPECT_EQ(StatusText(EFI_SUCCESS),
                StatusText(WriteKey(u"KEK", kGlobal, kKeyAttributes, KekList(), Keys().Pk)))
          << where << ": a KEK signed by the PK";
      EXPECT_EQ(platform_.Read().Mode, SECURE_BOOT_USER) << where;
    } else if (state == halfway) {
      ++t.PkWithoutModeChange;
      // Setup mode with a PK: nothing publishes a mode, yet the PK governs
      // the key variables as in User mode.
      EXPECT_EQ(StatusText(EFI_SECURITY_VIOLATION),
                StatusText(WriteKey(u"KEK", kGlobal, kKeyAttributes, KekList(), Keys().Kek)))
          << where << ": a KEK not signed by the PK";
      EXPECT_EQ(StatusText(EFI_SECURITY_VIOLATION),
                StatusText(WriteKey(u"PK", kGlobal, kKeyAttributes, PkList(), Keys().Kek)))
          << where << ": a PK not signed by the PK";
      // Only a PK write changes the mode: a KEK signed by the PK leaves it.
      EXPECT_EQ(StatusText(EFI_SUCCESS),
                StatusText(WriteKey(u"KEK", kGlobal, kKeyAttributes, KekList(), Keys().Pk)))
          << where << ": a KEK signed by the PK";
      EXPECT_EQ(platform_.Read().Mode, SECURE_BOOT_SETUP) << where << ", after a KEK write";
      // The next PK write signed by the PK completes the change to User mode.
      EXPECT_EQ(StatusText(EFI_SUCCESS),
                StatusText(WriteKey(u"PK", kGlobal, kKeyAttributes, PkList(), Keys().Pk)))
          << where << ": the PK written again";
      KeyState healed = enrolled;
      healed.Kek = KekList();
      EXPECT_EQ(Describe(platform_.Read()), Describe(healed)) << where << ", the PK written again";
    } else {
      ADD_FAILURE() << where << ": neither the old nor the new key set and mode:\n  "
                    << Describe(state) << "\n  old " << Describe(old) << "\n  new " << Describe(updated);
    }
  });
  (void)tally;
}

// Enrolled in Setup mode: the databases first, the PK last; then a boot in User mode.
void KeyWriteCutTest::EnrolKeys() {
  ASSERT_NO_FATAL_FAILURE(BootInSetupMode());
  ASSERT_EQ(StatusText(EFI_SUCCESS), StatusText(WriteKey(u"KEK", kGlobal, kKeyAttributes, KekList(), Keys().Pk)));
  ASSERT_EQ(StatusText(EFI_SUCCESS), StatusText(WriteKey(u"db", kSecurity, kKeyAttributes, DbList(), Keys().Kek)));
  ASSERT_EQ(StatusText(EFI_SUCCESS),
            StatusText(WriteKey(u"dbx", kSecurity, kKeyAttributes, HashList(1000, 2), Keys().Kek)));
  ASSERT_EQ(StatusText(EFI_SUCCESS), StatusText(WriteKey(u"PK", kGlobal, kKeyAttributes, PkList(), Keys().Pk)));
  ASSERT_NO_FATAL_FAILURE(platform_.Boot());
  const KeyState enrolled = platform_.Read();
  ASSERT_EQ(enrolled.Mode, SECURE_BOOT_USER);
  ASSERT_EQ(enrolled.Db, DbList());
}

// A new certificate, and three hashes of which two are enrolled already: the
// append keeps the certificate and the one new hash.
Bytes KeyWriteCutTest::DbAppendWrite() {
  const Bytes added = sigtest::Concat({CertificateList(Keys().NewDb), HashList(1, 3)});
  return SignedWrite(u"db", kSecurity, kKeyAttributes | kAppend, ++clock_, added, Keys().Kek);
}

void KeyWriteCutTest::SweepDbAppend(const Bytes& write, bool reclaims) {
  const UINT32 append = kKeyAttributes | kAppend;
  const KeyState old = platform_.Read();
  KeyState updated = old;
  updated.Db = sigtest::Concat({DbList(), CertificateList(Keys().NewDb), HashList(3, 1)});
  {
    const std::vector<UINT8> start = platform_.Flash().Snapshot();
    const std::uint64_t erases = platform_.Flash().Counters().BlockEraseCalls;
    ASSERT_EQ(StatusText(EFI_SUCCESS), StatusText(platform_.Set(u"db", kSecurity, append, write)));
    ASSERT_EQ(platform_.Flash().Counters().BlockEraseCalls != erases, reclaims) << "the append rewrites the store";
    ASSERT_NO_FATAL_FAILURE(platform_.Boot());
    ASSERT_EQ(platform_.Read(), updated) << Describe(platform_.Read());
    platform_.Flash().Restore(start);
    platform_.Flash().Reboot();
  }

  const std::uint32_t clockAtSweep = clock_;
  Sweep(old, [&] { (void)platform_.Set(u"db", kSecurity, append, write); },
        [&](const KeyState& state, const std::string& where, Tally& t) {
          clock_ = clockAtSweep;
          KeyState expected;
          if (state == old) {
            ++t.Old;
            expected = old;
          } else if (state == updated) {
            ++t.New;
            expected = updated;
          } else {
            ADD_FAILURE() << where << ": neither the old nor the new key set:\n  " << Describe(state)
                          << "\n  old " << Describe(old) << "\n  new " << Describe(updated);
            return;
          }
          // The next append signed by the KEK goes onto what the cut left.
          const Bytes more = HashList(100, 1);
          EXPECT_EQ(StatusText(EFI_SUCCESS), StatusText(WriteKey(u"db", kSecurity, append, more, Keys().Kek)))
              << where;
          expected.Db = sigtest::Concat({*expected.Db, more});
          EXPECT_EQ(platform_.Read(), expected) << where << ", after the next append";
        });
}

TEST_F(KeyWriteCutTest, KekSignedDbAppend) {
  ASSERT_NO_FATAL_FAILURE(EnrolKeys());
  SweepDbAppend(DbAppendWrite(), false);
}

// The same append when it fits only after the store is compacted into the
// other region: cuts in the copy and in its erases.
TEST_F(KeyWriteCutTest, KekSignedDbAppendThatRewritesTheStore) {
  ASSERT_NO_FATAL_FAILURE(EnrolKeys());
  const Bytes write = DbAppendWrite();
  // Updates of another variable until the append no longer fits in place.
  for (int round = 0;; ++round) {
    ASSERT_LT(round, 200) << "the store does not fill";
    const std::vector<UINT8> start = platform_.Flash().Snapshot();
    const std::uint64_t erases = platform_.Flash().Counters().BlockEraseCalls;
    ASSERT_EQ(StatusText(EFI_SUCCESS),
              StatusText(platform_.Set(u"db", kSecurity, kKeyAttributes | kAppend, write)));
    const bool rewrote = platform_.Flash().Counters().BlockEraseCalls != erases;
    platform_.Flash().Restore(start);
    platform_.Flash().Reboot();
    ASSERT_NO_FATAL_FAILURE(platform_.Boot());
    if (rewrote) break;
    ASSERT_EQ(StatusText(EFI_SUCCESS),
              StatusText(platform_.Set(u"Churn", kChurnGuid, kNvBsRt, Bytes(900, static_cast<UINT8>(round)))));
  }
  SweepDbAppend(write, true);
}

}  // namespace
}  // namespace crash
