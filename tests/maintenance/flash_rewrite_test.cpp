// FlashStoreAccess BeginRewrite and EndRewrite: the two-region protocol, the
// rewrite in place of a one-region store, and what failures leave behind.
#include <gtest/gtest.h>

#include "maintenance/flash_store_access.h"
#include "maintenance/status_codes.h"
#include "store/driver_flags.h"
#include "store/store_navigation.h"
#include "tests/support/flash_store_test.h"

namespace nvtest {
namespace {

// Drives a rewrite step by step, BeginRewrite, a record put into the emptied image, EndRewrite,
// and checks the State bytes on flash, the current region and the record the next boot finds. With
// two regions the new store is filled in the other region while the old one stays bootable, and
// two State writes in EndRewrite switch over. With one region BeginRewrite clears the records in
// place and EndRewrite has nothing left to write. The record 'A' marks the old store and 'N' the
// rewritten one.
class FlashRewriteTest : public FlashStoreTest {
 protected:
  void Boot(bool twoRegions) {
    Start(twoRegions);
    PutRegion(machine_->PrimaryRegion(), TaggedVolume(kStateInUse, 'A'));
    ASSERT_STATUS(EFI_SUCCESS, machine_->Boot());
    primary_ = Region(machine_->PrimaryRegion());
  }
  EFI_STATUS Begin() { return Ops()->BeginRewrite(Ops(), ImageBase(), kRegionSize); }
  EFI_STATUS End(bool failed) { return Ops()->EndRewrite(Ops(), failed ? 1 : 0, ImageBase()); }
  // A record written into the emptied image, as a rewrite copies one.
  void WriteRecord(std::uint8_t tag) {
    // BeginRewrite has emptied the image, so the navigation is set up again before a record is
    // put. The record reaches flash as well as memory: in the one-region test EndRewrite writes
    // nothing and the next boot still finds 'N'.
    InitStoreNavigation(&Store());
    ASSERT_STATUS(EFI_SUCCESS, PutVariable(Store(), u"Which", kVendorA, {tag}));
  }
  std::optional<Bytes> Tag() { return ValueOf(Store(), u"Which", kVendorA); }

  Bytes primary_;  // the primary region as booted
};

TEST_F(FlashRewriteTest, TwoRegionsTheNewOneIsCommittedAfterTheOldOneIsSuperseded) {
  Boot(true);
  ASSERT_STATUS(EFI_SUCCESS, Begin());
  EXPECT_EQ(Reports(EFI_PROGRESS_CODE, NVRAM_REWRITE_PROGRESS), 1u);
  EXPECT_EQ(Flash().CurrentRegion, machine_->BackupRegion());
  EXPECT_EQ(Flash().AlternateRegion, machine_->PrimaryRegion());
  EXPECT_EQ(Flash().FlashOffset,
            static_cast<INT64>(machine_->BackupRegion() - reinterpret_cast<UINTN>(ImageBase())));
  // The new region: the image's headers, being filled, nothing after them.
  Bytes expected = primary_;
  // State is the one header byte that differs from the old region. While it says being filled, a
  // boot still takes the primary.
  expected[kStateOffset] = kStateBeingFilled;
  std::fill(expected.begin() + kRecordsStart, expected.end(), 0xFF);
  EXPECT_EQ(Region(machine_->BackupRegion()), expected);
  EXPECT_TRUE(MemoryMatchesFlash());
  EXPECT_EQ(Region(machine_->PrimaryRegion()), primary_) << "the old region is untouched";
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Ops()->VerifyMedium(Ops(), ImageBase()))
      << "a region being filled is no store yet";

  WriteRecord('N');
  ASSERT_STATUS(EFI_SUCCESS, End(false));
  EXPECT_EQ(StoredState(machine_->PrimaryRegion()), kStateSuperseded);
  EXPECT_EQ(StoredState(machine_->BackupRegion()), kStateInUse);
  EXPECT_TRUE(MemoryMatchesFlash());
  EXPECT_STATUS(EFI_SUCCESS, Ops()->VerifyMedium(Ops(), ImageBase()));

  ASSERT_STATUS(EFI_SUCCESS, machine_->Boot());
  EXPECT_EQ(Flash().CurrentRegion, machine_->BackupRegion());
  EXPECT_EQ(Tag(), Bytes{'N'});
}

TEST_F(FlashRewriteTest, AFailedRewriteGoesBackToThePreviousRegion) {
  Boot(true);
  const FlashStoreAccess before = Flash();
  ASSERT_STATUS(EFI_SUCCESS, Begin());
  WriteRecord('N');
  ASSERT_STATUS(EFI_SUCCESS, End(true));
  // Only the addresses go back. The image in memory is not reloaded, so until the next Load it
  // describes the region that was given up.
  EXPECT_EQ(Flash().CurrentRegion, before.CurrentRegion);
  EXPECT_EQ(Flash().AlternateRegion, before.AlternateRegion);
  EXPECT_EQ(Flash().FlashOffset, before.FlashOffset);
  EXPECT_EQ(Region(machine_->PrimaryRegion()), primary_);
  EXPECT_NE(Ops()->VerifyMedium(Ops(), ImageBase()), EFI_SUCCESS)
      << "memory holds the abandoned image";
  ASSERT_STATUS(EFI_SUCCESS, machine_->Boot());
  EXPECT_EQ(Tag(), Bytes{'A'});
}

TEST_F(FlashRewriteTest, OneRegionIsRewrittenInPlace) {
  Boot(false);
  ASSERT_STATUS(EFI_SUCCESS, Begin());
  EXPECT_EQ(Flash().CurrentRegion, machine_->PrimaryRegion());
  // The old records are gone from flash at this point and no second copy exists, so a one-region
  // store can't return to them as a two-region store does.
  Bytes expected = primary_;
  std::fill(expected.begin() + kRecordsStart, expected.end(), 0xFF);
  EXPECT_EQ(Region(machine_->PrimaryRegion()), expected) << "same headers, same State";
  EXPECT_TRUE(MemoryMatchesFlash());
  WriteRecord('N');
  Part().ResetCounters();
  ASSERT_STATUS(EFI_SUCCESS, End(false));
  // Even the end of a failed rewrite succeeds without a write here, since there is no other region
  // to go back to.
  ASSERT_STATUS(EFI_SUCCESS, End(true));
  EXPECT_EQ(Part().Counters().WriteCalls, 0u) << "nothing to commit";
  EXPECT_STATUS(EFI_SUCCESS, Ops()->VerifyMedium(Ops(), ImageBase()));
  ASSERT_STATUS(EFI_SUCCESS, machine_->Boot());
  EXPECT_EQ(Tag(), Bytes{'N'});
}

TEST_F(FlashRewriteTest, ProgressIsReportedUnlessAtRuntime) {
  Boot(true);
  gDriverFlags.AtRuntime = 1;
  ASSERT_STATUS(EFI_SUCCESS, Begin());
  ASSERT_STATUS(EFI_SUCCESS, End(true));
  EXPECT_EQ(Reports(EFI_PROGRESS_CODE, NVRAM_REWRITE_PROGRESS), 0u);
}

// Whatever step fails, the previous region stays the one a boot takes, and
// the image no longer passes VerifyMedium, so the recovery reloads it.
TEST_F(FlashRewriteTest, BeginRewriteFailures) {
  struct Case {
    const char* What;
    host::FlashOperation Failing;
    std::uint64_t Done;  // blocks erased or bytes programmed before the failure
    // False leaves the comparison out; it does not claim that the two differ.
    bool MemoryEqualsFlash;
  };
  const Case cases[] = {
      {"EnableWrites", host::FlashOperation::EnableWrites, 0, false},
      {"erase, nothing erased", host::FlashOperation::Erase, 0, true},
      {"erase, one block erased", host::FlashOperation::Erase, 1, true},
      {"header write", host::FlashOperation::Write, 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Boot(true);
    Part().ArmFault(c.Failing, {1, false, c.Done});
    EXPECT_STATUS(EFI_DEVICE_ERROR, Begin());
    // CurrentRegion moves before writes are enabled, so even the EnableWrites case leaves it on
    // the backup. BeginRewrite does not undo this itself; EndRewrite with the failed flag or a new
    // boot does.
    EXPECT_EQ(Flash().CurrentRegion, machine_->BackupRegion()) << "left on the new region";
    if (c.MemoryEqualsFlash) {
      EXPECT_TRUE(MemoryMatchesFlash());
    }
    EXPECT_NE(Ops()->VerifyMedium(Ops(), ImageBase()), EFI_SUCCESS);
    EXPECT_EQ(Region(machine_->PrimaryRegion()), primary_);
    ASSERT_STATUS(EFI_SUCCESS, machine_->Boot());
    EXPECT_EQ(Tag(), Bytes{'A'});
  }
}

TEST_F(FlashRewriteTest, EndRewriteFailures) {
  struct Case {
    const char* What;
    std::uint64_t FailingWrite;  // 1: superseding the old region, 2: committing the new one
    std::uint8_t OldStateAfter;
  };
  // The order of the two writes decides what an interruption leaves. If the first fails, the
  // primary is still in use and the second is not carried out. If the second fails, a superseded
  // primary stands against a backup being filled, and the boot takes the superseded one. 'A' is
  // found both ways.
  const Case cases[] = {{"supersede", 1, kStateInUse}, {"commit", 2, kStateSuperseded}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Boot(true);
    ASSERT_STATUS(EFI_SUCCESS, Begin());
    WriteRecord('N');
    // Armed after the record is written, so that write 1 is the first one EndRewrite makes.
    Part().ArmFault(host::FlashOperation::Write, {c.FailingWrite, false, 0});
    EXPECT_STATUS(EFI_DEVICE_ERROR, End(false));
    EXPECT_EQ(StoredState(machine_->PrimaryRegion()), c.OldStateAfter);
    EXPECT_EQ(StoredState(machine_->BackupRegion()), kStateBeingFilled);
    EXPECT_TRUE(MemoryMatchesFlash());
    ASSERT_STATUS(EFI_SUCCESS, End(true)) << "what a rewrite does after a failed commit";
    EXPECT_EQ(Flash().CurrentRegion, machine_->PrimaryRegion());
    ASSERT_STATUS(EFI_SUCCESS, machine_->Boot());
    EXPECT_EQ(Tag(), Bytes{'A'}) << "the previous region, superseded or not, is still taken";
  }
}

}  // namespace
}  // namespace nvtest
