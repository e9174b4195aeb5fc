// A store that a power cut left with a torn link (a link beyond the last record,
// 64 KiB or more past it) is compacted at start-up, before any append could
// move the end of the records onto the offset the link names.
#include "store/torn_link.h"
#include "tests/variable_smm/startup_fixture.h"
#include "tests/support/image_builder.h"

namespace nvtest {
namespace {

TEST_F(StartUpTest, ATornLinkIsRewrittenAwayBeforeAnyAppend) {
  constexpr UINT64 kLargeRegion = 0x20000;
  host::BootOptions options;
  options.RegionSize = kLargeRegion;
  Make(options);
  BootOk();  // a first boot writes the defaults images and commits the volume

  // "Victim" with its old value, its complete update record, and the head's
  // link torn in its high byte: 0x10000 beyond the update record.
  StoreImageBuilder builder(kLargeRegion, kVolumeHeaderSize);
  const Bytes volume = MakeVolumeImage(kLargeRegion, NvramFileGuid);
  std::copy_n(volume.begin(), kVolumeHeaderSize, builder.Image().begin());
  builder.Guid(0, kVendorGuid);
  builder.Guid(1, DefaultsVariableGuid);
  // Standard defaults present (an empty image), so that no rebuild from the
  // defaults compacts the store on its own.
  builder.HeadRecord(kValid | kAsciiName, 1, u"StdDefaults", Bytes(64, 0xFF));
  const std::size_t head = builder.HeadRecord(kValid | kAsciiName, 0, u"Victim", {1, 1, 1, 1});
  const std::size_t update = builder.UpdateRecord(kValid, {2, 2, 2, 2});
  builder.Link(head, update + 0x10000);
  Machine().Flash().OverwriteFromOutside(Machine().PrimaryRegion(), builder.Image());
  Machine().Flash().OverwriteFromOutside(Machine().BackupRegion(), Bytes(kLargeRegion, 0xFF));

  BootOk();
  EXPECT_FALSE(HasLinkBeyondFreeStart(gStateBlock.MainStore));
  EXPECT_EQ(Get(u"Victim", kVendorGuid), (Bytes{1, 1, 1, 1})) << "the chain ended at the old value";

  // Appends that end exactly where the torn link pointed, then one more
  // variable: had the link survived, Victim would now read its record.
  const std::size_t target = update + 0x10000;
  auto freeOffset = [] {
    return static_cast<std::size_t>(gStateBlock.MainStore->FreeStart - gStateBlock.MainStore->Base);
  };
  auto pad = [&](const std::u16string& name, std::size_t recordSize) {
    const std::size_t overhead = 10 + 1 + name.size() + 1;  // header, GUID index, ASCII name
    ASSERT_EQ(Client().Set(name, kVendorGuid, kNvBsRtAttributes, Bytes(recordSize - overhead, 0x3C)),
              EFI_SUCCESS);
  };
  ASSERT_LT(freeOffset() + 40000, target);
  ASSERT_NO_FATAL_FAILURE(pad(u"PaddingA", 30000));
  ASSERT_NO_FATAL_FAILURE(pad(u"PaddingB", target - freeOffset()));
  ASSERT_EQ(freeOffset(), target);
  ASSERT_EQ(Client().Set(u"Bystander", kVendorGuid, kNvBsRtAttributes, Bytes(40, 0x44)), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Victim", kVendorGuid), (Bytes{1, 1, 1, 1}));
  BootOk();
  EXPECT_EQ(Get(u"Victim", kVendorGuid), (Bytes{1, 1, 1, 1})) << "and on flash";
}

}  // namespace
}  // namespace nvtest
