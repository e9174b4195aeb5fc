// VerifyAndRecoverStore on the main store on flash: nothing to do, flash
// changed from outside, flash lost, and the fallbacks when merging fails.
#include <gtest/gtest.h>

#include "maintenance/store_recovery.h"
#include "maintenance/store_rewrite.h"
#include "tests/support/flash_store_test.h"
#include "uefi/guids.h"

namespace nvtest {
namespace {

using Names = std::vector<VariableName>;

class StoreRecoveryTest : public FlashStoreTest {
 protected:
  static constexpr std::uint8_t kPlain = kValid | kAsciiName | kRuntime;

  // What memory and the primary region hold before anything happens.
  static Bytes Booted(std::uint8_t state = kStateInUse) {
    StoreImageBuilder b = Volume(state);
    b.Guid(0, EFI_GLOBAL_VARIABLE).Guid(1, kVendorC).Guid(2, EFI_IMAGE_SECURITY_DATABASE_GUID);
    b.HeadRecord(kPlain, 0, u"Lang", {'e', 'n'});
    b.HeadRecord(kPlain, 0, u"ConIn", {0xC1});
    b.HeadRecord(kPlain, 0, u"BootOrder", {1, 0});
    b.HeadRecord(kPlain, 0, u"Boot0001", {0xB1});
    b.HeadRecord(kPlain, 0, u"Boot0002", {0xB2});
    b.HeadRecord(kPlain, 0, u"Timeout", {5});
    b.HeadRecord(kPlain, 1, u"Custom", {0xCC});
    b.HeadRecord(kPlain, 2, u"db", {0xDB});
    return b.Image();
  }
  static Names BootedNames() {
    return {{u"Lang", EFI_GLOBAL_VARIABLE},     {u"ConIn", EFI_GLOBAL_VARIABLE},
            {u"BootOrder", EFI_GLOBAL_VARIABLE}, {u"Boot0001", EFI_GLOBAL_VARIABLE},
            {u"Boot0002", EFI_GLOBAL_VARIABLE},  {u"Timeout", EFI_GLOBAL_VARIABLE},
            {u"Custom", kVendorC},               {u"db", EFI_IMAGE_SECURITY_DATABASE_GUID}};
  }

  void Boot(bool twoRegions = true) {
    Start(twoRegions);
    PutRegion(machine_->PrimaryRegion(), Booted());
    ASSERT_STATUS(EFI_SUCCESS, machine_->Boot());
  }
  EFI_STATUS Recover() { return VerifyAndRecoverStore(&Store()); }

  // After a recovery: memory equals flash, flash is what the next boot finds,
  // and the store takes the next record.
  void ExpectConsistent(const Names& names) {
    EXPECT_TRUE(MemoryMatchesFlash());
    EXPECT_STATUS(EFI_SUCCESS, Ops()->VerifyMedium(Ops(), ImageBase()));
    EXPECT_TRUE(IsReadyForAppend(&Store()));
    EXPECT_EQ(VariablesOf(Store()), names);
    ASSERT_STATUS(EFI_SUCCESS, machine_->Boot()) << "next boot";
    EXPECT_EQ(VariablesOf(Store()), names) << "next boot";
  }
};

TEST_F(StoreRecoveryTest, NothingToDoWritesNothing) {
  Boot();
  Part().ResetCounters();
  EXPECT_STATUS(EFI_SUCCESS, Recover());
  EXPECT_EQ(Part().Counters().WriteCalls + Part().Counters().EraseCalls, 0u);
  EXPECT_EQ(VariablesOf(Store()), BootedNames());
}

// Flash re-programmed from outside: its values win, and of what only memory
// holds only the essential variables, BootOrder and its options come back.
TEST_F(StoreRecoveryTest, FlashChangedFromOutsideWins) {
  Boot();
  StoreImageBuilder outside = Volume(kStateNotCommitted);
  outside.Guid(0, EFI_GLOBAL_VARIABLE).Guid(1, kVendorC);
  outside.HeadRecord(kPlain, 0, u"Lang", {'f', 'r'});
  outside.HeadRecord(kPlain, 1, u"Fresh", {0xF1});
  PutRegion(machine_->BackupRegion(), outside.Image());

  EXPECT_STATUS(EFI_WARN_STALE_DATA, Recover());
  EXPECT_EQ(Flash().CurrentRegion, machine_->BackupRegion());
  EXPECT_EQ(ValueOf(Store(), u"Lang", EFI_GLOBAL_VARIABLE), (Bytes{'f', 'r'}));
  EXPECT_EQ(ValueOf(Store(), u"BootOrder", EFI_GLOBAL_VARIABLE), (Bytes{1, 0}));
  EXPECT_EQ(StoredState(machine_->PrimaryRegion()), kStateSuperseded);
  ExpectConsistent({{u"Lang", EFI_GLOBAL_VARIABLE},
                    {u"Fresh", kVendorC},
                    {u"ConIn", EFI_GLOBAL_VARIABLE},
                    {u"db", EFI_IMAGE_SECURITY_DATABASE_GUID},
                    {u"BootOrder", EFI_GLOBAL_VARIABLE},
                    {u"Boot0001", EFI_GLOBAL_VARIABLE}});
}

// Both regions lost: an empty store is created and memory is written back whole.
TEST_F(StoreRecoveryTest, NoUsableRegionWritesEverythingBack) {
  for (const bool twoRegions : {true, false}) {
    SCOPED_TRACE(twoRegions ? "two regions" : "one region");
    Boot(twoRegions);
    EraseRegionFromOutside(machine_->PrimaryRegion());
    EXPECT_STATUS(EFI_WARN_WRITE_FAILURE, Recover());
    EXPECT_EQ(ValueOf(Store(), u"Lang", EFI_GLOBAL_VARIABLE), (Bytes{'e', 'n'}));
    ExpectConsistent(BootedNames());
  }
}

// Flash lost the region in use but still has the superseded one: it is
// reloaded, its values stand, and what only memory held is added.
TEST_F(StoreRecoveryTest, AReloadedOlderRegionKeepsItsValuesAndGainsTheRest) {
  Boot();
  StoreImageBuilder older = Volume(kStateSuperseded);
  older.Guid(0, EFI_GLOBAL_VARIABLE);
  older.HeadRecord(kPlain, 0, u"Lang", {'d', 'e'});
  PutRegion(machine_->BackupRegion(), older.Image());
  EraseRegionFromOutside(machine_->PrimaryRegion());

  EXPECT_STATUS(EFI_WARN_WRITE_FAILURE, Recover());
  EXPECT_EQ(Flash().CurrentRegion, machine_->BackupRegion());
  EXPECT_EQ(ValueOf(Store(), u"Lang", EFI_GLOBAL_VARIABLE), (Bytes{'d', 'e'}));
  EXPECT_EQ(ValueOf(Store(), u"Custom", kVendorC), Bytes{0xCC});
  EXPECT_TRUE(MemoryMatchesFlash());
  EXPECT_EQ(VariablesOf(Store()), BootedNames());
}

// When what memory holds does not fit into the reloaded store, the store is
// rewritten from memory instead.
TEST_F(StoreRecoveryTest, AMergeThatDoesNotFitRewritesFromMemory) {
  Start(true);
  StoreImageBuilder booted = Volume(kStateInUse);
  booted.Guid(0, EFI_GLOBAL_VARIABLE).Guid(1, kVendorC);
  booted.HeadRecord(kPlain, 0, u"ConIn", Pattern(3000, 1));
  booted.HeadRecord(kPlain, 1, u"Custom", {0xCC});
  PutRegion(machine_->PrimaryRegion(), booted.Image());
  ASSERT_STATUS(EFI_SUCCESS, machine_->Boot());

  StoreImageBuilder outside = Volume(kStateNotCommitted);
  outside.Guid(0, kVendorC);
  outside.HeadRecord(kPlain, 0, u"Huge", Pattern(14000, 2));
  PutRegion(machine_->BackupRegion(), outside.Image());

  EXPECT_STATUS(EFI_WARN_STALE_DATA, Recover());
  EXPECT_EQ(ValueOf(Store(), u"ConIn", EFI_GLOBAL_VARIABLE), Pattern(3000, 1));
  ExpectConsistent({{u"ConIn", EFI_GLOBAL_VARIABLE}, {u"Custom", kVendorC}});
}

TEST_F(StoreRecoveryTest, Errors) {
  Boot();
  Part().ArmFault(host::FlashOperation::Read, {1, true, 0});
  EXPECT_STATUS(EFI_DEVICE_ERROR, Recover()) << "Load's read error";
  Part().DisarmFaults();

  EXPECT_STATUS(EFI_UNSUPPORTED, VerifyAndRecoverStore(nullptr));
  VariableStore readOnly = Store();
  readOnly.Ops = nullptr;
  EXPECT_STATUS(EFI_UNSUPPORTED, VerifyAndRecoverStore(&readOnly));

  gStateBlock.ScratchSlotsTaken = 0x7;
  EraseRegionFromOutside(machine_->PrimaryRegion());
  Part().ResetCounters();
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Recover()) << "no slot for the copy of memory";
  gStateBlock.ScratchSlotsTaken = 0;
  EXPECT_EQ(Part().Counters().WriteCalls + Part().Counters().EraseCalls, 0u)
      << "nothing done on flash";
}

}  // namespace
}  // namespace nvtest
