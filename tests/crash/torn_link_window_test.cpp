// The window a torn link leaves in a store larger than 64 KiB. The link is
// programmed low byte first; a cut in its last byte leaves the two low bytes
// right and the high byte with only some of its bits cleared, so the link
// points at least 64 KiB past the new record, beyond FreeStart: the record
// stays valid and its chain ends there, as it should. But the store still
// takes appends in place, and once FreeStart has moved past that point the
// link names whatever record starts exactly there. A head record of another
// variable does not continue the chain (its name and GUID differ), but an
// update record names no variable and does: the variable then reads another
// one's value, and a later update of it is linked from that record, so that
// the other variable reads it too. These tests lay such a store down without
// the start-up that compacts it away; they document the window, they do not
// close it.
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

// "Victim" with its old value, then the complete update record of its new
// value, and the head record's link torn in its high byte (0x01 of 0x00);
// "Bystander" holds one value. Then a padding variable moves FreeStart to
// where the torn link points.
class TornLinkWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    nvtest::StoreImageBuilder builder(kLargeRegion, nvtest::kVolumeHeaderSize);
    const Bytes volume = nvtest::MakeVolumeImage(kLargeRegion, MakeGuid("CEF5B9A3-476D-497F-9FDC-E98143E0422C"));
    std::copy_n(volume.begin(), nvtest::kVolumeHeaderSize, builder.Image().begin());
    builder.Guid(0, kBoardGuid);
    const std::size_t head = builder.HeadRecord(nvtest::kValid | nvtest::kAsciiName, 0, u"Victim", kOldValue);
    const std::size_t update = builder.UpdateRecord(nvtest::kValid, Pattern(16, 2));
    builder.HeadRecord(nvtest::kValid | nvtest::kAsciiName, 0, u"Bystander", Pattern(40, 4));
    builder.Link(head, update + 0x10000);
    machine_.Flash().OverwriteFromOutside(machine_.PrimaryRegion(), builder.Image());
    ASSERT_FALSE(EFI_ERROR(machine_.Boot()));
    EXPECT_EQ(kOldValue, Read(Store(), u"Victim")) << "right after the cut the chain ends at the old value";

    const std::size_t target = update + 0x10000;
    const std::size_t padding = target - FreeOffset();
    const std::size_t paddingData = padding - (10 + 1 + sizeof("Padding"));
    ASSERT_EQ(EFI_SUCCESS, SetVariableDouble({u"Padding", kBoardGuid, kNvBs, Pattern(paddingData, 3), {}}));
    ASSERT_EQ(target, FreeOffset());
  }

  VariableStore* Store() { return machine_.Store(); }
  std::size_t FreeOffset() { return static_cast<std::size_t>(Store()->FreeStart - Store()->Base); }

  const Bytes kOldValue = Pattern(16, 1);
  nvtest::FlashBackedStore machine_{[] {
    nvtest::FlashStoreOptions options;
    options.RegionSize = kLargeRegion;
    options.SmramSize = UINTN{2} << 20;
    return options;
  }()};
};

TEST_F(TornLinkWindow, AHeadRecordOfAnotherVariableThereDoesNotContinueTheChain) {
  ASSERT_EQ(EFI_SUCCESS, SetVariableDouble({u"Newcomer", kBoardGuid, kNvBs, Pattern(40, 6), {}}));
  EXPECT_EQ(kOldValue, Read(Store(), u"Victim"));
  ASSERT_FALSE(EFI_ERROR(machine_.Boot()));
  EXPECT_EQ(kOldValue, Read(Store(), u"Victim")) << "and after a reboot";
}

TEST_F(TornLinkWindow, AnUpdateRecordOfAnotherVariableThereIsTakenAsTheNextValue) {
  const Bytes bystanderValue = Pattern(24, 7);
  ASSERT_EQ(EFI_SUCCESS, SetVariableDouble({u"Bystander", kBoardGuid, kNvBs, bystanderValue, {}}));

  // Now the link is inside the store and leads to Bystander's update record.
  EXPECT_EQ(bystanderValue, Read(Store(), u"Victim"));
  ASSERT_FALSE(EFI_ERROR(machine_.Boot()));
  EXPECT_EQ(bystanderValue, Read(Store(), u"Victim")) << "and so it stays after a reboot";

  // Writing Victim again links its new record from Bystander's record, the
  // current one of both chains now: Bystander then reads Victim's value too.
  const Bytes rewritten = Pattern(24, 5);
  ASSERT_EQ(EFI_SUCCESS, SetVariableDouble({u"Victim", kBoardGuid, kNvBs, rewritten, {}}));
  EXPECT_EQ(rewritten, Read(Store(), u"Victim"));
  EXPECT_EQ(rewritten, Read(Store(), u"Bystander"));
}

}  // namespace
}  // namespace crash
