// The HOB list as the platform lays it out: walked byte by byte, the way a
// driver walks it from the pointer in the system configuration table.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "host/smm/hob_list.h"
#include "host/smm/smm_platform.h"
#include "platform/platform_state.h"
#include "store/nvram_guids.h"
#include "tests/host/configuration_search.h"

namespace {

// These tests build HOB lists and check them from raw memory, as a driver does that has only the
// start pointer. Walk steps from header to header by the stored lengths, and At reads single
// fields at byte offsets, so the checks rest on the layout and not on the HobList class's own
// view. The list keeps an end HOB last and must not move when it grows, because its address is
// published in the system configuration table before later HOBs are added. The hand-off data is
// shared memory: the driver changes it in place and the list reads the change back.
constexpr EFI_GUID kOtherGuid = MakeGuid("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");

// Copying the bytes avoids a cast to T, which would be undefined for an address that is not
// aligned for it, such as the read at byte 29 below.
template <typename T>
T At(const std::uint8_t* bytes, std::size_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof(value));
  return value;
}

// The offset is counted from the start of the list, so a test can go back to a HOB's bytes after
// the walk.
struct WalkedHob {
  std::size_t Offset;
  UINT16 Type;
  UINT16 Length;
};

// Every HOB from the first to the end HOB, read from raw bytes.
std::vector<WalkedHob> Walk(const void* start) {
  const auto* bytes = static_cast<const std::uint8_t*>(start);
  std::vector<WalkedHob> hobs;
  std::size_t offset = 0;
  // The bound of 64 HOBs ends the walk even if a broken list has no end HOB.
  for (int guard = 0; guard < 64; ++guard) {
    const auto type = At<UINT16>(bytes, offset);
    const auto length = At<UINT16>(bytes, offset + 2);
    hobs.push_back({offset, type, length});
    // The end HOB is already in the result when the loop stops, so counts include it. A length of
    // 0 also stops the walk, as the offset would not move and the same HOB would be read again.
    if (type == EFI_HOB_TYPE_END_OF_HOB_LIST || length == 0) break;
    offset += length;
  }
  return hobs;
}

TEST(HobList, LaysOutPhitGuidHobsAndEndWithEightByteLengths) {
  host::HobList list;
  // Five bytes do not fill a multiple of 8, which forces the list to pad the HOB.
  const std::uint8_t odd[5] = {1, 2, 3, 4, 5};
  list.AddGuidHob(kOtherGuid, odd);
  list.AddNvramHandOff({.NvramAddress = 0xFFE00000,
                        .BackupAddress = 0xFFE40000,
                        .NvramSize = 0x40000,
                        .ModeFlags = 0x0A});
  // A GUID HOB without data is allowed and is just its 24-byte header.
  list.AddGuidHob(kOtherGuid, {});

  const auto* bytes = static_cast<const std::uint8_t*>(list.Start());
  ASSERT_EQ(reinterpret_cast<UINTN>(bytes) % 8, 0u);
  const std::vector<WalkedHob> hobs = Walk(bytes);
  ASSERT_EQ(hobs.size(), 5u);
  const UINT16 types[] = {EFI_HOB_TYPE_HANDOFF, EFI_HOB_TYPE_GUID_EXTENSION,
                          EFI_HOB_TYPE_GUID_EXTENSION, EFI_HOB_TYPE_GUID_EXTENSION,
                          EFI_HOB_TYPE_END_OF_HOB_LIST};
  const UINT16 lengths[] = {56, 32, 56, 24, 8};  // 24 + 5 -> 32, 24 + 28 -> 56
  for (std::size_t i = 0; i < hobs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(hobs[i].Type, types[i]);
    EXPECT_EQ(hobs[i].Length, lengths[i]);
    EXPECT_EQ(hobs[i].Length % 8, 0u);
    EXPECT_EQ(At<UINT32>(bytes, hobs[i].Offset + 4), 0u) << "reserved header bytes";
  }
  // The lengths add up to 56 + 32 + 56 + 24 + 8 = 176, with the end HOB at offset 168, so Size
  // counts the end HOB too.
  EXPECT_EQ(list.Size(), hobs.back().Offset + 8);

  // The PHIT points at the end HOB and describes the list's own memory.
  const auto phit = At<EFI_HOB_HANDOFF_INFO_TABLE>(bytes, 0);
  EXPECT_EQ(phit.Version, EFI_HOB_HANDOFF_TABLE_VERSION);
  EXPECT_EQ(phit.EfiEndOfHobList, reinterpret_cast<UINTN>(bytes + hobs.back().Offset));
  EXPECT_EQ(phit.EfiMemoryBottom, reinterpret_cast<UINTN>(bytes));
  EXPECT_EQ(phit.EfiFreeMemoryBottom, reinterpret_cast<UINTN>(bytes) + list.Size());

  // A short GUID HOB: the name at byte 8, the data at byte 24, zero padding.
  const std::uint8_t* first = bytes + hobs[1].Offset;
  EXPECT_TRUE(GuidEquals(At<EFI_GUID>(first, 8), kOtherGuid));
  EXPECT_EQ(std::memcmp(first + 24, odd, sizeof(odd)), 0);
  // The data ends at byte 28 and the HOB at byte 31. The read covers bytes 29 to 32, and the mask
  // drops byte 32, which in little-endian order is the top byte and belongs to the next HOB.
  EXPECT_EQ(At<UINT32>(first, 29) & 0xFFFFFFu, 0u);

  // The hand-off block: its fields at bytes 24, 32, 40 and 48 of the HOB.
  const std::uint8_t* handOff = bytes + hobs[2].Offset;
  EXPECT_TRUE(GuidEquals(At<EFI_GUID>(handOff, 8), NvramHobGuid));
  EXPECT_EQ(At<UINT64>(handOff, 24), 0xFFE00000u);
  EXPECT_EQ(At<UINT64>(handOff, 32), 0xFFE40000u);
  EXPECT_EQ(At<UINT32>(handOff, 40), 0x40000u) << "NvramSize at byte 40 of the HOB";
  EXPECT_EQ(At<UINT32>(handOff, 44), 0u) << "reserved";
  EXPECT_EQ(At<UINT32>(handOff, 48), 0x0Au) << "ModeFlags";
  // The pointer leads into the list itself, just past the 24-byte GUID HOB header, and not to a
  // copy.
  EXPECT_EQ(list.NvramHandOffData(), handOff + 24);
}

TEST(HobList, HandOffDataIsFoundPastOtherHobsAndReadsBackWrites) {
  host::HobList list;
  EXPECT_EQ(list.NvramHandOffData(), nullptr);
  EXPECT_FALSE(list.NvramHandOffNow().has_value());

  const std::uint8_t resource[40] = {};
  list.AddHob(0x0003, resource);  // a resource descriptor ahead of it
  // A GUID HOB with another name also comes first, so the search must compare the GUID and not
  // stop at the first HOB of the right type.
  list.AddGuidHob(kOtherGuid, resource);
  list.AddNvramHandOff(
      {.NvramAddress = 0x1000, .BackupAddress = 0, .NvramSize = 0x8000, .ModeFlags = 0x0B});
  std::uint8_t* data = list.NvramHandOffData();
  ASSERT_NE(data, nullptr);

  // The driver clears a mode bit in place after boot.
  UINT32 flags = 0;
  std::memcpy(&flags, data + host::kHandOffModeFlags, sizeof(flags));
  // The flags go from 0x0B to 0x09, as only the bit 0x02 is cleared.
  flags &= ~0x02u;
  std::memcpy(data + host::kHandOffModeFlags, &flags, sizeof(flags));
  // The values are read from the list after the write, so a copy kept from AddNvramHandOff would
  // still show 0x0B and fail.
  const auto now = list.NvramHandOffNow();
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(now->ModeFlags, 0x09u);
  EXPECT_EQ(now->NvramSize, 0x8000u);
  EXPECT_EQ(now->NvramAddress, 0x1000u);
}

TEST(HobList, PublishedOutsideSmramAndStaysValidAsHobsAreAdded) {
  host::SmmPlatform platform;
  host::HobList list;
  EXPECT_FALSE(host_test::FindSystemTable(*gPlatform.SystemTable, EFI_HOB_LIST_GUID));
  platform.PublishHobList(list);
  const auto published = host_test::FindSystemTable(*gPlatform.SystemTable, EFI_HOB_LIST_GUID);
  ASSERT_TRUE(published.has_value());
  EXPECT_EQ(*published, list.Start());
  // The check covers the whole capacity and not just the current size, since HOBs added later will
  // fill the rest of it.
  EXPECT_FALSE(platform.Smram().Overlaps(list.Start(), list.Capacity()));

  list.AddNvramHandOff(
      {.NvramAddress = 0x1000, .BackupAddress = 0, .NvramSize = 0x20000, .ModeFlags = 0});
  // The walk starts from the address published before the hand-off was added. It finds the PHIT,
  // the hand-off and the end HOB, so the driver's pointer needs no update.
  const std::vector<WalkedHob> hobs = Walk(*published);
  ASSERT_EQ(hobs.size(), 3u) << "the list did not move when it grew";
  EXPECT_EQ(hobs[1].Type, EFI_HOB_TYPE_GUID_EXTENSION);

  // Withdrawing takes the entry out of the system table, so a later search finds no HOB list.
  platform.WithdrawHobList();
  EXPECT_FALSE(host_test::FindSystemTable(*gPlatform.SystemTable, EFI_HOB_LIST_GUID));
}

TEST(HobList, RefusedAdditionsLeaveTheListWhole) {
  host::HobList list(128);  // PHIT (56) + end (8) leaves 64 bytes
  const std::vector<std::uint8_t> big(48);
  list.AddGuidHob(kOtherGuid, std::vector<std::uint8_t>(16));  // 40 bytes
  // The HOB would take 24 + 48 = 72 bytes, but only 64 - 40 = 24 are left.
  EXPECT_THROW(list.AddGuidHob(kOtherGuid, big), std::length_error);
  // The list places the end HOB itself. One added by a caller would end a driver's walk early and
  // hide whatever follows.
  EXPECT_THROW(list.AddHob(EFI_HOB_TYPE_END_OF_HOB_LIST, {}), std::invalid_argument);
  host::HobList roomy;
  // With the 24-byte header the length would be 0x10018, which a UINT16 cannot hold.
  EXPECT_THROW(roomy.AddGuidHob(kOtherGuid, std::vector<std::uint8_t>(0x10000)), std::length_error)
      << "longer than a 16-bit HOB length";

  const std::vector<WalkedHob> hobs = Walk(list.Start());
  // The PHIT, the one accepted HOB and the end HOB remain, so the refused additions left no
  // partial HOB behind.
  ASSERT_EQ(hobs.size(), 3u);
  EXPECT_EQ(hobs[2].Type, EFI_HOB_TYPE_END_OF_HOB_LIST);
  EXPECT_EQ(list.Size(), 56u + 40u + 8u);
}

}  // namespace
