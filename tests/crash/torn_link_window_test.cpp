// The window a torn link leaves in a store larger than 64 KiB. The link is
// programmed low byte first; a cut in its last byte leaves the two low bytes
// right and the high byte with only some of its bits cleared, so the link
// points at least 64 KiB past the new record, beyond FreeStart: the record
// stays valid and its chain ends there, as it should. But the store still
// takes appends in place, and once FreeStart has moved past that point the
// link is followed. If a record starts exactly there, the variable reads that
// record, and a later update of it is linked from that record, so that the
// other variable reads it too. This test lays such a store down; it documents
// the window, it does not close it.
#include <gtest/gtest.h>

#include "store/variable_lookup.h"
#include "tests/crash/sample_store.h"
#include "tests/crash/set_variable_double.h"
#include "tests/support/flash_store_fixture.h"
#include "uefi/variable_attributes.h"

namespace crash {
namespace {

constexpr UINT64 kLargeRegion = 0x20000;
constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

Bytes Read(VariableStore* store, const std::u16string& name) {
  Bytes data(0x10000);
  UINTN size = data.size();
  const EFI_STATUS status = GetVariableFromStore(reinterpret_cast<const CHAR16*>(name.c_str()), &kBoardGuid,
                                                 nullptr, &size, data.data(), store, nullptr);
  if (status != EFI_SUCCESS) return {};
  data.resize(size);
  return data;
}

TEST(TornLink, LinkReachedByLaterAppendsShowsWindow) {
  nvtest::FlashStoreOptions options;
  options.RegionSize = kLargeRegion;
  options.SmramSize = UINTN{2} << 20;
  nvtest::FlashBackedStore machine(options);

  // "Victim" with its old value, then the complete update record of its new
  // value, and the head record's link torn in its high byte (0x01 of 0x00).
  const Bytes oldValue = Pattern(16, 1);
  const Bytes newValue = Pattern(16, 2);
  nvtest::StoreImageBuilder builder(kLargeRegion, nvtest::kVolumeHeaderSize);
  const Bytes volume = nvtest::MakeVolumeImage(kLargeRegion, MakeGuid("CEF5B9A3-476D-497F-9FDC-E98143E0422C"));
  std::copy_n(volume.begin(), nvtest::kVolumeHeaderSize, builder.Image().begin());
  builder.Guid(0, kBoardGuid);
  const std::size_t head = builder.HeadRecord(nvtest::kValid | nvtest::kAsciiName, 0, u"Victim", oldValue);
  const std::size_t update = builder.UpdateRecord(nvtest::kValid, newValue);
  builder.Link(head, update + 0x10000);
  machine.Flash().OverwriteFromOutside(machine.PrimaryRegion(), builder.Image());
  ASSERT_FALSE(EFI_ERROR(machine.Boot()));
  VariableStore* store = machine.Store();
  EXPECT_EQ(oldValue, Read(store, u"Victim")) << "right after the cut the chain ends at the old value";

  // Other variables are written in place until a record starts exactly where
  // the torn link points: one padding record, then an ordinary variable.
  const std::size_t target = head + (update - head) + 0x10000;
  const std::size_t padding = target - static_cast<std::size_t>(store->FreeStart - store->Base);
  const std::size_t paddingData = padding - (10 + 1 + sizeof("Padding"));
  ASSERT_EQ(EFI_SUCCESS, SetVariableDouble({u"Padding", kBoardGuid, kNvBs, Pattern(paddingData, 3), {}}));
  ASSERT_EQ(target, static_cast<std::size_t>(store->FreeStart - store->Base));
  ASSERT_EQ(EFI_SUCCESS, SetVariableDouble({u"Bystander", kBoardGuid, kNvBs, Pattern(40, 4), {}}));

  // Now the link is inside the store and leads to Bystander's record.
  const Bytes now = Read(store, u"Victim");
  EXPECT_NE(oldValue, now);
  EXPECT_NE(newValue, now);
  ASSERT_FALSE(EFI_ERROR(machine.Boot()));
  store = machine.Store();
  EXPECT_NE(oldValue, Read(store, u"Victim")) << "and so it stays after a reboot";

  // Writing Victim again links its new record from Bystander's record, the
  // current one of its chain now: Bystander then reads Victim's value too.
  const Bytes rewritten = Pattern(24, 5);
  ASSERT_EQ(EFI_SUCCESS, SetVariableDouble({u"Victim", kBoardGuid, kNvBs, rewritten, {}}));
  EXPECT_EQ(rewritten, Read(store, u"Victim"));
  EXPECT_EQ(rewritten, Read(store, u"Bystander"));
}

}  // namespace
}  // namespace crash
