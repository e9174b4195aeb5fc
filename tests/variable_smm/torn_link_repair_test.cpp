// A store that a power cut left with a torn link (a link to the end of the
// records or beyond) is compacted at start-up, before any append could put a
// record where the link points: whatever record lies there would be taken as
// the chain's next one.
#include "store/torn_link.h"
#include "tests/variable_smm/startup_fixture.h"
#include "tests/support/image_builder.h"

namespace nvtest {
namespace {

class TornLinkRepairTest : public StartUpTest {
 protected:
  // Boots once (the defaults images are written and the volume committed),
  // then lays down a store of `region` bytes over the first region, the
  // second erased: "Bystander" with one value, "Victim" with its old value
  // and its complete update record. `fromUpdate` picks the record of Victim
  // whose link is torn (the update record, then linked and current, or the
  // head), and `beyond` how far past the record after it the link points.
  void LayDown(UINT64 region, bool fromUpdate, std::size_t beyond) {
    host::BootOptions options;
    options.RegionSize = region;
    Make(options);
    BootOk();

    StoreImageBuilder builder(region, kVolumeHeaderSize);
    const Bytes volume = MakeVolumeImage(region, NvramFileGuid);
    std::copy_n(volume.begin(), kVolumeHeaderSize, builder.Image().begin());
    builder.Guid(0, kVendorGuid);
    builder.Guid(1, DefaultsVariableGuid);
    // Standard defaults present (an empty image), so that no rebuild from the
    // defaults compacts the store on its own.
    builder.HeadRecord(kValid | kAsciiName, 1, u"StdDefaults", Bytes(64, 0xFF));
    builder.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Bystander", {7, 7, 7, 7});
    const std::size_t head = builder.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Victim", {1, 1, 1, 1});
    const std::size_t update = builder.UpdateRecord(kValid, kVictimValue);
    if (fromUpdate) {
      builder.Link(head, update);
      builder.Link(update, builder.Cursor() + beyond);
    } else {
      builder.Link(head, update + beyond);
      victimValue_ = {1, 1, 1, 1};
    }
    target_ = (fromUpdate ? builder.Cursor() : update) + beyond;
    Machine().Flash().OverwriteFromOutside(Machine().PrimaryRegion(), builder.Image());
    Machine().Flash().OverwriteFromOutside(Machine().BackupRegion(), Bytes(region, 0xFF));
  }

  static std::size_t FreeOffset() {
    return static_cast<std::size_t>(gStateBlock.MainStore->FreeStart - gStateBlock.MainStore->Base);
  }

  const Bytes kVictimValue = {2, 2, 2, 2};
  Bytes victimValue_ = kVictimValue;  // what Victim's chain ends at
  std::size_t target_ = 0;            // where the torn link points
};

TEST_F(TornLinkRepairTest, ATornLinkIsRewrittenAwayBeforeAnyAppend) {
  // The head's link torn in its high byte: 0x10000 beyond the update record.
  LayDown(0x20000, false, 0x10000);
  BootOk();
  EXPECT_FALSE(HasLinkAtOrPastFreeStart(gStateBlock.MainStore));
  EXPECT_EQ(Get(u"Victim", kVendorGuid), victimValue_) << "the chain ended at the old value";

  // Appends that end exactly where the torn link pointed, then one more
  // variable: had the link survived, Victim would now read its record.
  auto pad = [&](const std::u16string& name, std::size_t recordSize) {
    const std::size_t overhead = 10 + 1 + name.size() + 1;  // header, GUID index, ASCII name
    ASSERT_EQ(Client().Set(name, kVendorGuid, kNvBsRtAttributes, Bytes(recordSize - overhead, 0x3C)),
              EFI_SUCCESS);
  };
  ASSERT_LT(FreeOffset() + 40000, target_);
  ASSERT_NO_FATAL_FAILURE(pad(u"PaddingA", 30000));
  ASSERT_NO_FATAL_FAILURE(pad(u"PaddingB", target_ - FreeOffset()));
  ASSERT_EQ(FreeOffset(), target_);
  ASSERT_EQ(Client().Set(u"Newcomer", kVendorGuid, kNvBsRtAttributes, Bytes(40, 0x44)), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Victim", kVendorGuid), victimValue_);
  BootOk();
  EXPECT_EQ(Get(u"Victim", kVendorGuid), victimValue_) << "and on flash";
}

TEST_F(TornLinkRepairTest, ALinkToTheEndOfTheRecordsIsTornToo) {
  // The current record names the offset right after itself, where the next
  // record goes. Left there, the next update of any variable would be
  // appended at that offset and become Victim's value.
  LayDown(0x10000, true, 0);
  BootOk();
  EXPECT_FALSE(HasLinkAtOrPastFreeStart(gStateBlock.MainStore));
  EXPECT_EQ(Get(u"Victim", kVendorGuid), victimValue_);

  ASSERT_EQ(Client().Set(u"Bystander", kVendorGuid, kNvBsRtAttributes, Bytes{8, 8}), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Bystander", kVendorGuid), (Bytes{8, 8}));
  EXPECT_EQ(Get(u"Victim", kVendorGuid), victimValue_);
  BootOk();
  EXPECT_EQ(Get(u"Victim", kVendorGuid), victimValue_) << "and on flash";
}

}  // namespace
}  // namespace nvtest
