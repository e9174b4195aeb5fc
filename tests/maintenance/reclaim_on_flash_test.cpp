// ReclaimForWrite on the main store on flash: the compacted store reaches
// flash through the region protocol, and a rewrite that fails part-way leaves
// memory equal to flash (the hidden record is not shown again in an image
// that no longer holds it).
#include <gtest/gtest.h>

#include "maintenance/reclaim.h"
#include "store/variable_lookup.h"
#include "tests/support/flash_store_test.h"

namespace nvtest {
namespace {

using Names = std::vector<VariableName>;

class ReclaimOnFlashTest : public FlashStoreTest {
 protected:
  static constexpr std::uint8_t kPlain = kValid | kAsciiName | kRuntime;

  // "Target" first, then five variables of 200 bytes, then a chain of updates.
  void Boot(bool twoRegions) {
    Start(twoRegions);
    StoreImageBuilder b = Volume(kStateInUse);
    b.Guid(0, kVendorC);
    b.HeadRecord(kPlain, 0, u"Target", Pattern(50, 1));
    for (const CHAR16* name : {u"V1", u"V2", u"V3", u"V4", u"V5"}) {
      b.HeadRecord(kPlain, 0, name, Pattern(200, static_cast<std::uint8_t>(name[1])));
    }
    std::size_t last = b.HeadRecord(kPlain, 0, u"Count", {0});
    for (std::uint8_t i = 1; i <= 20; ++i) {
      const std::size_t next = b.UpdateRecord(kValid, {i});
      b.Link(last, next);
      last = next;
    }
    PutRegion(machine_->PrimaryRegion(), b.Image());
    ASSERT_STATUS(EFI_SUCCESS, machine_->Boot());
  }

  EFI_STATUS Reclaim(const Bytes& value) {
    ReclaimRequest request{};
    request.Status = EFI_OUT_OF_RESOURCES;
    request.Store = &Store();
    request.WritableHead = FindVariableInStore(u"Target", &kVendorC, nullptr, &Store());
    request.Name = u"Target";
    request.Guid = &kVendorC;
    request.Attributes = kNvBsRt;
    request.DataSize = value.size();
    request.Data = value.data();
    request.ExistingSize = 50;
    return ReclaimForWrite(request);
  }
};

TEST_F(ReclaimOnFlashTest, TheCompactedStoreIsWhatTheNextBootFinds) {
  for (const bool twoRegions : {true, false}) {
    SCOPED_TRACE(twoRegions ? "two regions" : "one region");
    Boot(twoRegions);
    const Bytes value = Pattern(100, 7);
    ASSERT_STATUS(EFI_SUCCESS, Reclaim(value));
    EXPECT_EQ(ValueOf(Store(), u"Target", kVendorC), value);
    EXPECT_EQ(ValueOf(Store(), u"Count", kVendorC), Bytes{20});
    EXPECT_EQ(ValidRecordCount(Store()), 7u);
    EXPECT_TRUE(MemoryMatchesFlash());
    EXPECT_STATUS(EFI_SUCCESS, Ops()->VerifyMedium(Ops(), ImageBase()));
    const Names before = VariablesOf(Store());
    ASSERT_STATUS(EFI_SUCCESS, machine_->Boot());
    EXPECT_EQ(VariablesOf(Store()), before);
    EXPECT_EQ(ValueOf(Store(), u"Target", kVendorC), value);
  }
}

// One region is rewritten in place; when a write fails in the middle of it,
// the image holds what flash holds, and the old record's place holds another
// record by then.
TEST_F(ReclaimOnFlashTest, ARewriteThatFailsPartWayLeavesMemoryEqualToFlash) {
  Boot(false);
  // Writes of the rewrite: the headers, then "V1" with its GUID table entry
  // (8 writes), "V2" (7), and the third write of "V3".
  Part().ArmFault(host::FlashOperation::Write, {1 + 8 + 7 + 3, false, 0});
  EXPECT_STATUS(EFI_DEVICE_ERROR, Reclaim(Pattern(100, 7)));
  EXPECT_TRUE(MemoryMatchesFlash());
  const Names now = VariablesOf(Store());
  EXPECT_EQ(now, (Names{{u"V1", kVendorC}, {u"V2", kVendorC}}));
  ASSERT_STATUS(EFI_SUCCESS, machine_->Boot());
  EXPECT_EQ(VariablesOf(Store()), now) << "the descriptor described what flash holds";
}

// With two regions the same failure goes back to the previous region whole.
TEST_F(ReclaimOnFlashTest, WithTwoRegionsAFailedRewriteLosesNothing) {
  Boot(true);
  const Names before = VariablesOf(Store());
  const Bytes old = *ValueOf(Store(), u"Target", kVendorC);
  Part().ArmFault(host::FlashOperation::Write, {1 + 8 + 7 + 3, false, 0});
  EXPECT_STATUS(EFI_DEVICE_ERROR, Reclaim(Pattern(100, 7)));
  EXPECT_EQ(Flash().CurrentRegion, machine_->PrimaryRegion());
  EXPECT_TRUE(MemoryMatchesFlash());
  EXPECT_EQ(VariablesOf(Store()), before);
  EXPECT_EQ(ValueOf(Store(), u"Target", kVendorC), old);
  ASSERT_STATUS(EFI_SUCCESS, machine_->Boot());
  EXPECT_EQ(VariablesOf(Store()), before);
}

}  // namespace
}  // namespace nvtest
