// The headers a store is created with where flash holds no usable volume, and
// the volumes with the short headers that earlier stores were created with.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "maintenance/volume_header.h"
#include "tests/support/flash_store_test.h"

namespace nvtest {
namespace {

constexpr std::size_t kHeaders = kVolumeHeaderSize;
constexpr UINT64 kSize = 0x4000;  // of each region

// The headers of a volume of `size` bytes as the image builder lays them down,
// with `state` as the stored State byte.
Bytes BuilderHeaders(UINT64 size, std::uint8_t state) {
  Bytes headers = MakeVolumeImage(size, NvramFileGuid);
  headers.resize(kHeaders);
  headers[kStateOffset] = state;
  return headers;
}

Bytes HeadersOf(const Bytes& region) { return Bytes(region.begin(), region.begin() + kHeaders); }

// What stores created on erased flash were given before complete headers were
// written: the signature, the lengths and the State, every other header byte
// left as flash held it.
Bytes ShortHeaderVolume(std::uint8_t state, std::uint8_t tag) {
  StoreImageBuilder b(kSize, kHeaders);
  Bytes& image = b.Image();
  const UINT64 length = kSize;
  std::memcpy(&image[0x20], &length, 8);
  image[0x28] = '_', image[0x29] = 'F', image[0x2A] = 'V', image[0x2B] = 'H';
  image[0x30] = 72, image[0x31] = 0;
  image[0x34] = 0, image[0x35] = 0;
  image[kStateOffset] = state;
  b.Guid(0, kVendorA);
  b.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Which", {tag});
  return image;
}

class CreatedVolumeTest : public FlashStoreTest {
  static_assert(kRegionSize == kSize);
};

// Headers whose programming stopped before the block map was done: the volume
// header reads as one of the store's size, but the State was never reached.
Bytes TornHeaders() {
  Bytes region = MakeVolumeImage(kSize, NvramFileGuid);
  std::fill(region.begin() + 0x3A, region.end(), 0xFF);
  return region;
}

TEST_F(CreatedVolumeTest, EveryRegionOfACreatedStoreCarriesTheCompleteHeaders) {
  struct Case {
    const char* Name;
    bool TwoRegions;
    std::optional<Bytes> Contents;  // of every region; none: erased
  };
  const Case cases[] = {
      {"one region, erased", false, std::nullopt},
      {"one region, no volume", false, Pattern(kSize, 3)},
      {"one region, torn headers", false, TornHeaders()},
      {"two regions, erased", true, std::nullopt},
      {"two regions, no volume", true, Pattern(kSize, 4)},
      {"two regions, torn headers", true, TornHeaders()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Start(c.TwoRegions);
    if (c.Contents) {
      PutRegion(machine_->PrimaryRegion(), *c.Contents);
      if (c.TwoRegions) PutRegion(machine_->BackupRegion(), *c.Contents);
    }
    ASSERT_STATUS(EFI_WARN_WRITE_FAILURE, machine_->Boot());
    EXPECT_EQ(HeadersOf(Image()), BuilderHeaders(kRegionSize, kStateInUse));
    EXPECT_EQ(Store().HeaderSize, kRecordsStart);
    EXPECT_TRUE(MemoryMatchesFlash());
    if (c.TwoRegions) {
      // The region the store was first created in is superseded, with the same headers.
      EXPECT_EQ(HeadersOf(Region(machine_->PrimaryRegion())),
                BuilderHeaders(kRegionSize, kStateSuperseded));
    }
    ASSERT_STATUS(EFI_SUCCESS, PutVariable(Store(), u"Which", kVendorA, {'N'}));
    ASSERT_STATUS(EFI_SUCCESS, machine_->Boot()) << "second boot";
    EXPECT_EQ(ValueOf(Store(), u"Which", kVendorA), Bytes{'N'});
  }
}

TEST_F(CreatedVolumeTest, TheHeadersDescribeVolumesOfAnySize) {
  struct Case {
    const char* Name;
    UINT64 Size;
    UINT32 Blocks, BlockLength;  // the block map's entry
    UINT32 FileSize;             // the FFS Size field
  };
  const Case cases[] = {
      {"256 KiB", 0x40000, 0x40, 0x1000, 0x40000 - 72},
      {"not whole blocks: one block", 0x4100, 1, 0x4100, 0x4100 - 72},
      {"a file over 16 MiB: the largest Size", 0x2000000, 0x2000, 0x1000, 0xFFFFFF},
      {"the headers alone", kHeaders, 1, kHeaders, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes headers(kHeaders + 1, 0x5A);
    ASSERT_TRUE(CreateVolumeHeaders(headers.data(), c.Size, kStateInUse));
    EXPECT_EQ(headers[kHeaders], 0x5A) << "nothing after the headers is written";
    UINT64 length = 0;
    std::memcpy(&length, &headers[0x20], 8);
    EXPECT_EQ(length, c.Size);
    UINT32 map[4];
    std::memcpy(map, &headers[0x38], sizeof map);
    EXPECT_EQ(map[0], c.Blocks);
    EXPECT_EQ(map[1], c.BlockLength);
    EXPECT_EQ(map[2], 0u);
    EXPECT_EQ(map[3], 0u);
    EXPECT_EQ(headers[72 + 20] | headers[72 + 21] << 8 | headers[72 + 22] << 16, c.FileSize);
    // The builder lays the same headers down wherever its fields can say the size.
    if (c.Size % 4096 == 0 && c.Size - 72 <= 0xFFFFFF) {
      headers.resize(kHeaders);
      EXPECT_EQ(headers, BuilderHeaders(c.Size, kStateInUse));
    }
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < 72; i += 2) sum = static_cast<std::uint16_t>(sum + (headers[i] | headers[i + 1] << 8));
    EXPECT_EQ(sum, 0) << "the volume header's checksum";
    std::uint8_t fileSum = 0;
    for (std::size_t i = 72; i < kHeaders - 1; ++i) {
      if (i != 72 + 17) fileSum = static_cast<std::uint8_t>(fileSum + headers[i]);
    }
    EXPECT_EQ(fileSum, 0) << "the file header's checksum";
  }
  for (UINT64 size : {UINT64{kHeaders - 1}, UINT64{0x100000000}}) {
    Bytes headers(kHeaders, 0x5A);
    EXPECT_FALSE(CreateVolumeHeaders(headers.data(), size, kStateInUse)) << size;
    EXPECT_EQ(headers, Bytes(kHeaders, 0x5A)) << size;
  }
}

// Two regions as a store created on erased flash left them before: the first
// superseded, the second in use and holding the records, both with the short
// headers. They load, take writes, and a rewrite carries the headers over.
TEST_F(CreatedVolumeTest, AStoreCreatedWithShortHeadersStillLoadsAndKeepsThem) {
  Start(true);
  PutRegion(machine_->PrimaryRegion(), ShortHeaderVolume(kStateSuperseded, 'A'));
  PutRegion(machine_->BackupRegion(), ShortHeaderVolume(kStateInUse, 'B'));
  const Bytes shortHeaders = HeadersOf(Region(machine_->BackupRegion()));
  ASSERT_STATUS(EFI_SUCCESS, machine_->Boot());
  EXPECT_EQ(Flash().CurrentRegion, machine_->BackupRegion());
  EXPECT_EQ(Store().HeaderSize, kRecordsStart);
  EXPECT_EQ(ValueOf(Store(), u"Which", kVendorA), Bytes{'B'});
  ASSERT_STATUS(EFI_SUCCESS, PutVariable(Store(), u"Other", kVendorA, {'O'}));
  EXPECT_STATUS(EFI_SUCCESS, Ops()->VerifyMedium(Ops(), ImageBase()));

  // A rewrite into the first region, as a reclaim makes it.
  ASSERT_STATUS(EFI_SUCCESS, Ops()->BeginRewrite(Ops(), ImageBase(), kRegionSize));
  InitStoreNavigation(&Store());
  ASSERT_STATUS(EFI_SUCCESS, PutVariable(Store(), u"Which", kVendorA, {'R'}));
  ASSERT_STATUS(EFI_SUCCESS, Ops()->EndRewrite(Ops(), 0, ImageBase()));
  Bytes expected = shortHeaders;
  EXPECT_EQ(HeadersOf(Region(machine_->PrimaryRegion())), expected) << "carried as it was";

  ASSERT_STATUS(EFI_SUCCESS, machine_->Boot()) << "second boot";
  EXPECT_EQ(Flash().CurrentRegion, machine_->PrimaryRegion());
  EXPECT_EQ(ValueOf(Store(), u"Which", kVendorA), Bytes{'R'});
}

}  // namespace
}  // namespace nvtest
