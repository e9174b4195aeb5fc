// Crash safety of the secure boot keys through the whole driver: a PK
// enrolment in Setup mode, a PK delete in User mode and a KEK-signed append to
// db, each cut at every programmed byte and during every erase. After each cut
// the machine boots on what flash holds; the keys read as the old set or the
// new one byte for byte, the mode agrees with them, and the next key write
// behaves as it should.
//
// An enrolment writes two records: "PK", then "DeploymentModeNv" = 0 ("SetupMode"
// is volatile). A cut between them leaves the PK enrolled while the stored mode
// still says Setup; the next start-up completes the change to User mode, as the
// uncut enrolment made it. The enrolment sweep counts such cuts.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "host/flash/flash_gtest_checks.h"
#include "host/flash/power_cut_sweep.h"
#include "secureboot/secure_boot_layer_state.h"
#include "secureboot/secure_boot_state.h"
#include "tests/secureboot/auth_write_fixture.h"

namespace crash {
namespace {

using sbtest::Bytes;
using sbtest::Keys;
using sbtest::kNvBsRt;
using sbtest::kAppend;
using sbtest::HashList;
using sbtest::X509List;
using nvtest::StatusText;

constexpr UINT32 kKeyAttributes = sbtest::kAuthNvBsRt;
const EFI_GUID& kGlobal = EFI_GLOBAL_VARIABLE;
const EFI_GUID& kSecurity = EFI_IMAGE_SECURITY_DATABASE_GUID;

constexpr EFI_GUID kChurnGuid = MakeGuid("5B1C7E42-93AD-4F60-8E2B-1D4C6A7F9E03");

const Bytes kModeUser{0};
const Bytes kModeSetup{1};

// What the platform's keys and mode read as after a boot.
struct KeyState {
  std::optional<Bytes> Pk, Kek, Db, Dbx;
  std::optional<Bytes> DeploymentModeNv;
  std::optional<Bytes> SetupMode;
  UINT32 Mode = 0;  // the driver's secure boot state
  bool operator==(const KeyState&) const = default;
};

std::string Summary(const std::optional<Bytes>& value) {
  if (!value) return "absent";
  return value->size() == 1 ? "value " + std::to_string((*value)[0])
                            : std::to_string(value->size()) + " bytes";
}

std::string Describe(const KeyState& state) {
  return "PK " + Summary(state.Pk) + ", KEK " + Summary(state.Kek) + ", db " + Summary(state.Db) +
         ", dbx " + Summary(state.Dbx) + ", DeploymentModeNv " + Summary(state.DeploymentModeNv) +
         ", SetupMode " + Summary(state.SetupMode) + ", mode " + std::to_string(state.Mode);
}

// What a sweep saw, for the report.
struct Tally {
  std::uint64_t Old = 0;
  std::uint64_t New = 0;
  std::uint64_t CompletedAtStartUp = 0;
};

class KeyWriteCutTest : public sbtest::AuthWriteTest {
 protected:
  // Setup mode on a flash image whose "DeploymentModeNv" is 1 and which has
  // no PK; two regions of 64 KiB and small SMRAM keep a boot, and so a sweep,
  // cheap.
  void BootInSetupMode() {
    host::BootOptions options;
    options.RegionSize = 0x10000;
    options.SmramSize = UINTN{2} << 20;
    ASSERT_NO_FATAL_FAILURE(BootOnStoredRecords(
        [](nvimage::StoreImageBuilder& b) { sbtest::StoreMode(b, SECURE_BOOT_SETUP); }, options));
    const KeyState state = Read();
    ASSERT_FALSE(state.Pk.has_value());
    ASSERT_EQ(state.Mode, SECURE_BOOT_SETUP);
  }

  host::NorFlash& Flash() { return Machine().Flash(); }
  // Powers the machine on on what flash holds.
  void Boot() {
    const EFI_STATUS status = Machine().Boot();
    ASSERT_EQ(StatusText(EFI_SUCCESS), StatusText(status)) << "boot";
  }
  // Reads the keys and the mode through communication SMIs.
  KeyState Read() {
    return {Get(u"PK", kGlobal),
            Get(u"KEK", kGlobal),
            Get(u"db", kSecurity),
            Get(u"dbx", kSecurity),
            StoredMode(),
            SetupMode(),
            gSecureBoot.SecureBootState};
  }
  Bytes SignedWrite(const std::u16string& name, const EFI_GUID& guid, UINT32 attributes,
                    const Bytes& payload, const test_pki::Identity& signer) {
    return Signed(name, guid, attributes, NextTime(), payload, signer);
  }

  void EnrolKeys();
  Bytes DbAppendWrite();
  // Sweeps a KEK-signed append to db (`write`, from DbAppendWrite) from the
  // enrolled keys; `reclaims` says whether it rewrites the store.
  void SweepDbAppend(const Bytes& write, bool reclaims);

  static Bytes PkList() { return X509List({&Keys().PlatformKey}); }
  static Bytes KekList() { return X509List({&Keys().KekAuthority}); }
  static Bytes DbList() { return sigtest::Concat({X509List({&Keys().First}), HashList({0, 1, 2})}); }
  static Bytes NewDbList() { return X509List({&Keys().Second}); }

  // Sweeps `write` from what flash holds now, booted as `old`; `classify`
  // names the state a cut left (or fails) and makes the checks that follow.
  Tally Sweep(const KeyState& old, const std::function<void()>& write,
              const std::function<void(const KeyState&, const std::string&, Tally&)>& classify) {
    Tally tally;
    int failures = 0;
    const host::PowerCutSweepSize size = host::SweepPowerCuts(
        Flash(), [&] { Boot(); }, write,
        [&](const host::PowerCutPoint& point) {
          if (failures >= 3) return;
          const bool erase = point.Plan.Trigger == host::PowerCutTrigger::DuringErase;
          const std::string where =
              (erase ? "cut in erase " : "cut after byte ") + std::to_string(point.Plan.Count);
          EXPECT_TRUE(host::NoFlashViolations(Flash())) << where;
          Flash().ClearViolations();
          Boot();
          classify(Read(), where, tally);
          EXPECT_TRUE(host::NoFlashViolations(Flash())) << where << ", after the checks";
          if (::testing::Test::HasFailure()) ++failures;
        });
    std::printf("[ cut sweep ] %s: %llu byte cuts, %llu erase cuts; old %llu, new %llu",
                ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                static_cast<unsigned long long>(size.ProgrammedBytes),
                static_cast<unsigned long long>(size.Erases), static_cast<unsigned long long>(tally.Old),
                static_cast<unsigned long long>(tally.New));
    if (tally.CompletedAtStartUp != 0) {
      std::printf(", of them the mode change completed at start-up %llu",
                  static_cast<unsigned long long>(tally.CompletedAtStartUp));
    }
    std::printf("\n");
    RecordProperty("byte_cuts", std::to_string(size.ProgrammedBytes));
    RecordProperty("erase_cuts", std::to_string(size.Erases));
    RecordProperty("completed_at_start_up", std::to_string(tally.CompletedAtStartUp));
    EXPECT_GT(size.ProgrammedBytes, 0u);
    EXPECT_GT(tally.Old, 0u);
    // The sweep leaves the part as it was.
    Boot();
    EXPECT_EQ(Describe(Read()), Describe(old)) << "after the sweep";
    return tally;
  }
};

TEST_F(KeyWriteCutTest, PkEnrolmentInSetupMode) {
  ASSERT_NO_FATAL_FAILURE(BootInSetupMode());
  const KeyState old = Read();
  const Bytes enrolment = SignedWrite(u"PK", kGlobal, kKeyAttributes, PkList(), Keys().PlatformKey);
  auto enrol = [&] { (void)Set(u"PK", kGlobal, kKeyAttributes, enrolment); };

  // Uncut: PK enrolled, the mode User and published, also after a reboot
  // (where "SetupMode", being volatile, is gone until the next mode change).
  const std::vector<UINT8> start = Flash().Snapshot();
  ASSERT_EQ(StatusText(EFI_SUCCESS), StatusText(Set(u"PK", kGlobal, kKeyAttributes, enrolment)));
  KeyState enrolled = old;
  enrolled.Pk = PkList();
  enrolled.DeploymentModeNv = kModeUser;
  enrolled.SetupMode = kModeUser;
  enrolled.Mode = SECURE_BOOT_USER;
  ASSERT_EQ(Describe(Read()), Describe(enrolled));
  ASSERT_NO_FATAL_FAILURE(Boot());
  KeyState updated = enrolled;
  updated.SetupMode.reset();
  ASSERT_EQ(Read(), updated) << Describe(Read());
  Flash().Restore(start);
  Flash().Reboot();

  // The PK record made, the mode record not: start-up completes the change,
  // so "SetupMode" is published as after the uncut enrolment.
  const KeyState completed = enrolled;

  Sweep(old, enrol, [&](const KeyState& state, const std::string& where, Tally& t) {
    if (state == old) {
      ++t.Old;
      // Enrolling again works as the first time did.
      EXPECT_EQ(StatusText(EFI_SUCCESS), StatusText(Set(u"PK", kGlobal, kKeyAttributes, enrolment)))
          << where;
      EXPECT_EQ(Describe(Read()), Describe(enrolled)) << where << ", enrolled again";
    } else if (state == updated || state == completed) {
      ++t.New;
      if (state == completed) ++t.CompletedAtStartUp;
      EXPECT_EQ(StatusText(EFI_SECURITY_VIOLATION),
                StatusText(SetSigned(u"KEK", kGlobal, kKeyAttributes, KekList(), Keys().KekAuthority)))
          << where << ": a KEK not signed by the PK";
      EXPECT_EQ(StatusText(EFI_SUCCESS),
                StatusText(SetSigned(u"KEK", kGlobal, kKeyAttributes, KekList(), Keys().PlatformKey)))
          << where << ": a KEK signed by the PK";
      EXPECT_EQ(Read().Mode, SECURE_BOOT_USER) << where;
      // The mode is stored: the boot after this one is in User mode too.
      Boot();
      EXPECT_EQ(Read().DeploymentModeNv, kModeUser) << where << ", after another boot";
      EXPECT_EQ(Read().Mode, SECURE_BOOT_USER) << where << ", after another boot";
    } else {
      ADD_FAILURE() << where << ": neither the old nor the new key set and mode:\n  "
                    << Describe(state) << "\n  old " << Describe(old) << "\n  new " << Describe(updated);
    }
  });
}

// Enrolled in Setup mode: the databases first, the PK last; then a boot in User mode.
void KeyWriteCutTest::EnrolKeys() {
  ASSERT_NO_FATAL_FAILURE(BootInSetupMode());
  ASSERT_EQ(StatusText(EFI_SUCCESS), StatusText(SetSigned(u"KEK", kGlobal, kKeyAttributes, KekList(), Keys().PlatformKey)));
  ASSERT_EQ(StatusText(EFI_SUCCESS), StatusText(SetSigned(u"db", kSecurity, kKeyAttributes, DbList(), Keys().KekAuthority)));
  ASSERT_EQ(StatusText(EFI_SUCCESS),
            StatusText(SetSigned(u"dbx", kSecurity, kKeyAttributes, HashList({100, 101}), Keys().KekAuthority)));
  ASSERT_EQ(StatusText(EFI_SUCCESS), StatusText(SetSigned(u"PK", kGlobal, kKeyAttributes, PkList(), Keys().PlatformKey)));
  ASSERT_NO_FATAL_FAILURE(Boot());
  const KeyState enrolled = Read();
  ASSERT_EQ(enrolled.Mode, SECURE_BOOT_USER);
  ASSERT_EQ(enrolled.Db, DbList());
}

// A new certificate, and three hashes of which two are enrolled already: the
// append keeps the certificate and the one new hash.
Bytes KeyWriteCutTest::DbAppendWrite() {
  const Bytes added = sigtest::Concat({NewDbList(), HashList({1, 2, 3})});
  return SignedWrite(u"db", kSecurity, kKeyAttributes | kAppend, added, Keys().KekAuthority);
}

void KeyWriteCutTest::SweepDbAppend(const Bytes& write, bool reclaims) {
  const UINT32 append = kKeyAttributes | kAppend;
  const KeyState old = Read();
  KeyState updated = old;
  updated.Db = sigtest::Concat({DbList(), NewDbList(), HashList({3})});
  {
    const std::vector<UINT8> start = Flash().Snapshot();
    const std::uint64_t erases = Flash().Counters().BlockEraseCalls;
    ASSERT_EQ(StatusText(EFI_SUCCESS), StatusText(Set(u"db", kSecurity, append, write)));
    ASSERT_EQ(Flash().Counters().BlockEraseCalls != erases, reclaims) << "the append rewrites the store";
    ASSERT_NO_FATAL_FAILURE(Boot());
    ASSERT_EQ(Read(), updated) << Describe(Read());
    Flash().Restore(start);
    Flash().Reboot();
  }

  Sweep(old, [&] { (void)Set(u"db", kSecurity, append, write); },
        [&](const KeyState& state, const std::string& where, Tally& t) {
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
          const Bytes more = HashList({200});
          EXPECT_EQ(StatusText(EFI_SUCCESS), StatusText(SetSigned(u"db", kSecurity, append, more, Keys().KekAuthority)))
              << where;
          expected.Db = sigtest::Concat({*expected.Db, more});
          EXPECT_EQ(Read(), expected) << where << ", after the next append";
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
    const std::vector<UINT8> start = Flash().Snapshot();
    const std::uint64_t erases = Flash().Counters().BlockEraseCalls;
    ASSERT_EQ(StatusText(EFI_SUCCESS),
              StatusText(Set(u"db", kSecurity, kKeyAttributes | kAppend, write)));
    const bool rewrote = Flash().Counters().BlockEraseCalls != erases;
    Flash().Restore(start);
    Flash().Reboot();
    ASSERT_NO_FATAL_FAILURE(Boot());
    if (rewrote) break;
    ASSERT_EQ(StatusText(EFI_SUCCESS),
              StatusText(Set(u"Churn", kChurnGuid, kNvBsRt, Bytes(900, static_cast<UINT8>(round)))));
  }
  SweepDbAppend(write, true);
}

// A PK delete signed by the PK writes two records as well: the delete of "PK",
// then "DeploymentModeNv" = 1. A cut between them leaves no PK with the stored
// mode still User. The signature checks follow the PK, not the mode, so such a
// platform behaves as in Setup mode: a PK signed by its own key is enrolled,
// and the stored mode, User, then agrees with it again.
TEST_F(KeyWriteCutTest, PkDeleteInUserMode) {
  ASSERT_NO_FATAL_FAILURE(EnrolKeys());
  const KeyState old = Read();
  const Bytes removal = SignedWrite(u"PK", kGlobal, kKeyAttributes, {}, Keys().PlatformKey);
  auto remove = [&] { (void)Set(u"PK", kGlobal, kKeyAttributes, removal); };

  const std::vector<UINT8> start = Flash().Snapshot();
  ASSERT_EQ(StatusText(EFI_SUCCESS), StatusText(Set(u"PK", kGlobal, kKeyAttributes, removal)));
  KeyState removed = old;
  removed.Pk.reset();
  removed.DeploymentModeNv = kModeSetup;
  removed.SetupMode = kModeSetup;
  removed.Mode = SECURE_BOOT_SETUP;
  ASSERT_EQ(Describe(Read()), Describe(removed));
  ASSERT_NO_FATAL_FAILURE(Boot());
  KeyState updated = removed;
  updated.SetupMode.reset();
  ASSERT_EQ(Describe(Read()), Describe(updated));
  Flash().Restore(start);
  Flash().Reboot();

  // The PK record deleted, the mode record not.
  KeyState interrupted = old;
  interrupted.Pk.reset();
  const Bytes enrolment = SignedWrite(u"PK", kGlobal, kKeyAttributes, PkList(), Keys().PlatformKey);
  Sweep(old, remove, [&](const KeyState& state, const std::string& where, Tally& t) {
    if (state == old) {
      ++t.Old;
      EXPECT_EQ(StatusText(EFI_SUCCESS), StatusText(Set(u"PK", kGlobal, kKeyAttributes, removal)))
          << where << ": deleting again";
      EXPECT_EQ(Describe(Read()), Describe(removed)) << where << ", deleted again";
    } else if (state == updated || state == interrupted) {
      ++t.New;
      // No PK: one signed by its own key is enrolled, and the mode is User.
      EXPECT_EQ(StatusText(EFI_SUCCESS), StatusText(Set(u"PK", kGlobal, kKeyAttributes, enrolment)))
          << where << ": enrolling a PK again";
      EXPECT_EQ(Read().Pk, PkList()) << where;
      EXPECT_EQ(Read().Mode, SECURE_BOOT_USER) << where;
      EXPECT_EQ(Read().DeploymentModeNv, kModeUser) << where;
    } else {
      ADD_FAILURE() << where << ": neither the old nor the new key set and mode:\n  "
                    << Describe(state) << "\n  old " << Describe(old) << "\n  new " << Describe(updated);
    }
  });
}

}  // namespace
}  // namespace crash
