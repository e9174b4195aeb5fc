// FlashStoreAccess Load: which region it takes, what it repairs, and what the
// next boot then finds.
#include <gtest/gtest.h>

#include <optional>

#include "tests/support/flash_store_test.h"

namespace nvtest {
namespace {

// Lays volumes with chosen State bytes on a simulated flash part, boots, and checks which region
// was taken, what was written back and what a second boot finds. Start comes first, then
// PutRegion, then Boot, because the choice is made from what flash holds at that moment; some
// tests go on to call Load directly with a buffer of their own. The stored record, 'A' or 'B',
// tells from the image alone which region it was read from, while the State bytes read back from
// flash tell what was repaired.
constexpr std::uint8_t kErased = 0xFF;  // the region is erased whole
// Lies outside 0 to 255, so it can't be mistaken for a State byte; the expected states are int for
// that reason.
constexpr int kNone = -1;

struct RegionChoice {
  const char* What;
  bool TwoRegions;
  // B is ignored when TwoRegions is false, so those rows pass 0. kErased means that nothing is put
  // in the region.
  std::uint8_t A, B;  // stored State bytes of the primary and backup region
  bool ReadOnly;
  EFI_STATUS Status;
  char Chosen;      // 'A', 'B', or 0 when no region is usable
  int StateA, StateB;  // stored State bytes afterwards (kNone: not checked)
};

class FlashLoadTest : public FlashStoreTest {
 protected:
  // Each region laid gets a volume whose record holds the region's own letter, so the loaded
  // record can be compared with Chosen.
  void Lay(const RegionChoice& c) {
    Start(c.TwoRegions, kRegionSize, c.ReadOnly);
    if (c.A != kErased) PutRegion(machine_->PrimaryRegion(), TaggedVolume(c.A, 'A'));
    if (c.TwoRegions && c.B != kErased) PutRegion(machine_->BackupRegion(), TaggedVolume(c.B, 'B'));
  }
  UINT64 RegionOf(char tag) const {
    return tag == 'B' ? machine_->BackupRegion() : machine_->PrimaryRegion();
  }
  std::optional<Bytes> Tag() { return ValueOf(Store(), u"Which", kVendorA); }
};

TEST_F(FlashLoadTest, RegionChoice) {
  // The rows fix a ranking. By the numbers in the labels, 0x07 wins over 0x0F and 0x0F over 0x1F,
  // while a region erased or being filled loses to one in use; two regions in use go to the
  // primary. Taking a 0x07 region on a writable part also repairs it: 0x07 against 0x0F ends as in
  // use against superseded, with EFI_WARN_STALE_DATA. Read-only, the same pair gives EFI_SUCCESS
  // and both bytes stay.
  const RegionChoice cases[] = {
      {"one in use, other erased", true, kStateInUse, kErased, false, EFI_SUCCESS, 'A',
       kStateInUse, kErased},
      {"both in use: the primary", true, kStateInUse, kStateInUse, false, EFI_SUCCESS, 'A',
       kStateInUse, kStateInUse},
      {"primary superseded (0x1F vs 0x0F)", true, kStateSuperseded, kStateInUse, false,
       EFI_SUCCESS, 'B', kStateSuperseded, kStateInUse},
      {"backup superseded", true, kStateInUse, kStateSuperseded, false, EFI_SUCCESS, 'A',
       kStateInUse, kStateSuperseded},
      {"primary being filled", true, kStateBeingFilled, kStateInUse, false, EFI_SUCCESS, 'B',
       kStateBeingFilled, kStateInUse},
      {"primary erased", true, kErased, kStateInUse, false, EFI_SUCCESS, 'B', kNone, kStateInUse},
      {"backup not committed here (0x0F vs 0x07)", true, kStateInUse, kStateNotCommitted, false,
       EFI_WARN_STALE_DATA, 'B', kStateSuperseded, kStateInUse},
      {"primary not committed here (0x07 vs 0x0F)", true, kStateNotCommitted, kStateInUse, false,
       EFI_WARN_STALE_DATA, 'A', kStateInUse, kStateSuperseded},
      {"not committed, other superseded", true, kStateNotCommitted, kStateSuperseded, false,
       EFI_WARN_STALE_DATA, 'A', kStateInUse, kStateSuperseded},
      {"read-only: a region not committed here is left so", true, kStateNotCommitted, kStateInUse,
       true, EFI_SUCCESS, 'A', kStateNotCommitted, kStateInUse},
      {"read-only, both erased", true, kErased, kErased, true, EFI_VOLUME_CORRUPTED, 0, kErased,
       kErased},
      {"one region in use", false, kStateInUse, 0, false, EFI_SUCCESS, 'A', kStateInUse, kNone},
      {"one region superseded is still valid", false, kStateSuperseded, 0, false, EFI_SUCCESS, 'A',
       kStateSuperseded, kNone},
      {"one region not committed here", false, kStateNotCommitted, 0, false, EFI_WARN_STALE_DATA,
       'A', kStateInUse, kNone},
      {"one region being filled, read-only", false, kStateBeingFilled, 0, true,
       EFI_VOLUME_CORRUPTED, 0, kStateBeingFilled, kNone},
  };
  for (const RegionChoice& c : cases) {
    SCOPED_TRACE(c.What);
    Lay(c);
    const UINT64 writesBefore = Part().Counters().WriteCalls;
    EXPECT_STATUS(c.Status, machine_->Boot());
    if (c.Chosen != 0) {
      EXPECT_EQ(Flash().CurrentRegion, RegionOf(c.Chosen));
      EXPECT_EQ(Flash().AlternateRegion, c.TwoRegions ? RegionOf(c.Chosen == 'A' ? 'B' : 'A') : 0);
      EXPECT_EQ(Tag(), Bytes{static_cast<std::uint8_t>(c.Chosen)});
    } else {
      EXPECT_EQ(Part().Counters().WriteCalls, writesBefore) << "nothing written";
      EXPECT_EQ(Part().Counters().EraseCalls, 0u);
    }
    // Checked even when no region was usable. FlashOffset added to an address in the image gives
    // the address on flash, so it must follow CurrentRegion.
    EXPECT_EQ(Flash().FlashOffset,
              static_cast<INT64>(Flash().CurrentRegion - reinterpret_cast<UINTN>(ImageBase())));
    EXPECT_TRUE(MemoryMatchesFlash());
    if (c.StateA != kNone) {
      EXPECT_EQ(StoredState(machine_->PrimaryRegion()), c.StateA);
    }
    if (c.StateB != kNone) {
      EXPECT_EQ(StoredState(machine_->BackupRegion()), c.StateB);
    }
    // The second boot must return plain EFI_SUCCESS even where the first returned
    // EFI_WARN_STALE_DATA, so the repair has to be on flash. A read-only part gets no repair, and
    // without a region there is no choice to repeat.
    if (c.ReadOnly || c.Chosen == 0) continue;

    // What this boot took is what the next one takes.
    EXPECT_STATUS(EFI_SUCCESS, machine_->Boot()) << "second boot";
    EXPECT_EQ(Tag(), Bytes{static_cast<std::uint8_t>(c.Chosen)}) << "second boot";
  }
}

// Neither region holds a store: an empty one is created in the backup region,
// and the primary is marked superseded so that the next boot takes the new one.
TEST_F(FlashLoadTest, NoUsableRegionCreatesAnEmptyStore) {
  for (const bool twoRegions : {true, false}) {
    SCOPED_TRACE(twoRegions ? "two regions" : "one region");
    Start(twoRegions);
    // The backup stays erased, so neither region can be chosen: the primary is turned down for its
    // contents, the backup for being blank.
    PutRegion(machine_->PrimaryRegion(), Pattern(200, 1));  // no volume at all
    EXPECT_STATUS(EFI_WARN_WRITE_FAILURE, machine_->Boot());
    const UINT64 chosen = twoRegions ? machine_->BackupRegion() : machine_->PrimaryRegion();
    EXPECT_EQ(Flash().CurrentRegion, chosen);
    const Bytes image = Image();
    UINT64 length = 0;
    std::memcpy(&length, &image[0x20], 8);
    EXPECT_EQ(length, kRegionSize);
    EXPECT_EQ(image[0x28], '_');
    EXPECT_EQ(image[0x30], 72);
    EXPECT_EQ(image[kStateOffset], kStateInUse);
    EXPECT_EQ(Bytes(image.begin() + kRecordsStart, image.end()),
              Bytes(kRegionSize - kRecordsStart, 0xFF));
    EXPECT_EQ(Store().HeaderSize, kRecordsStart);
    EXPECT_EQ(Store().FreeStart, ImageBase() + kRecordsStart);
    EXPECT_TRUE(MemoryMatchesFlash());
    if (twoRegions) {
      EXPECT_EQ(StoredState(machine_->PrimaryRegion()), kStateSuperseded);
    }
    EXPECT_STATUS(EFI_SUCCESS, Ops()->VerifyMedium(Ops(), ImageBase()));

    // Plain success, not the warning again: the new store was found on flash and not made a second
    // time.
    EXPECT_STATUS(EFI_SUCCESS, machine_->Boot()) << "second boot";
    EXPECT_EQ(Flash().CurrentRegion, chosen);
  }
}

// The FFS State byte follows an extended volume header.
TEST_F(FlashLoadTest, TheStateIsFoundBehindAnExtendedHeader) {
  // The extended header (16 bytes of FvName, 4 of size) follows the 72-byte volume header and ends
  // at 92. Rounded up to 8 bytes, the file header starts at 96 and ends at 120, where the records
  // begin. State is byte 23 of the file header, so it sits at 96 + 23 = 119. In a plain volume it
  // is at 72 + 23 = 95, which here falls in the padding from 92 to 95.
  auto extended = [](std::uint8_t state, std::uint8_t tag) {
    StoreImageBuilder b(kRegionSize, 120);
    Bytes& image = b.Image();
    const Bytes header = MakeVolumeImage(kRegionSize, NvramFileGuid);
    std::memcpy(image.data(), header.data(), 72);
    image[0x34] = 72;  // ExtHeaderOffset
    image[0x35] = 0;
    std::memset(&image[72], 0x11, 16);  // FvName
    image[88] = 20;                     // ExtHeaderSize
    image[89] = image[90] = image[91] = 0;
    std::memcpy(&image[96], &header[72], 24);  // the file header, 8-aligned after it
    image[96 + 23] = state;
    b.Guid(0, kVendorA);
    b.HeadRecord(kValid | kAsciiName, 0, u"Which", {tag});
    return image;
  };
  Start(true);
  PutRegion(machine_->PrimaryRegion(), extended(kStateInUse, 'A'));
  PutRegion(machine_->BackupRegion(), extended(kStateNotCommitted, 'B'));
  EXPECT_STATUS(EFI_WARN_STALE_DATA, machine_->Boot());
  EXPECT_EQ(Store().HeaderSize, 120u);
  EXPECT_EQ(ValueOf(Store(), u"Which", kVendorA), Bytes{'B'});
  EXPECT_EQ(Part().Bytes(machine_->BackupRegion() + 119, 1)[0], kStateInUse);
  EXPECT_EQ(Part().Bytes(machine_->PrimaryRegion() + 119, 1)[0], kStateSuperseded);
  EXPECT_EQ(Part().Bytes(machine_->BackupRegion() + kStateOffset, 1)[0], 0xFF)
      << "the byte where a plain volume keeps its State is padding here";
  EXPECT_STATUS(EFI_SUCCESS, Ops()->VerifyMedium(Ops(), ImageBase()));
}

// Load chooses from the first bytes of each region, as many as the largest
// header the header rule accepts needs: a file header (and its State byte)
// behind an extended header that ends past the first 256 bytes is found, and
// nothing is read past the smallest image Load takes.
TEST_F(FlashLoadTest, TheStateIsFoundBehindTheLargestHeaders) {
  auto large = [](std::uint8_t state, std::uint8_t tag) {
    const ExtendedHeader ext{96, 144};  // the headers end at 240, the State at 263
    StoreImageBuilder b(kRegionSize, RecordsOffset(ext));
    const Bytes headers = MakeVolumeImage(kRegionSize, NvramFileGuid, ext);
    std::copy_n(headers.begin(), RecordsOffset(ext), b.Image().begin());
    b.Image()[240 + 23] = state;
    b.Guid(0, kVendorA);
    b.HeadRecord(kValid | kAsciiName, 0, u"Which", {tag});
    return b.Image();
  };
  for (const bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "read-only" : "writable");
    Start(true, kRegionSize, readOnly);
    PutRegion(machine_->PrimaryRegion(), large(kStateSuperseded, 'A'));
    PutRegion(machine_->BackupRegion(), large(kStateInUse, 'B'));
    ASSERT_STATUS(EFI_SUCCESS, machine_->Boot());
    EXPECT_EQ(Flash().CurrentRegion, machine_->BackupRegion());
    EXPECT_EQ(Store().HeaderSize, 264u);
    EXPECT_EQ(Tag(), Bytes{'B'});
    EXPECT_EQ(Part().Counters().EraseCalls, 0u) << "nothing rebuilt";
    // The smallest image Load takes: nothing may be read past its end.
    Bytes small(2 * 400, 0);
    EXPECT_STATUS(EFI_INVALID_PARAMETER, Ops()->Load(Ops(), small.data(), small.size(), 1, nullptr))
        << "chosen, but FvLength differs";
  }
}

TEST_F(FlashLoadTest, RefusesImagesTooSmallToChooseARegion) {
  struct Case {
    bool TwoRegions;
    UINT64 Size;
    EFI_STATUS Status;
  };
  // Each region's first 400 bytes are read: the largest header (376 bytes)
  // and the file header behind it.
  const Case cases[] = {{false, 399, EFI_OUT_OF_RESOURCES},
                        {true, 399, EFI_OUT_OF_RESOURCES},
                        {true, 799, EFI_OUT_OF_RESOURCES},
                        {false, 799, EFI_INVALID_PARAMETER},  // chosen, but FvLength differs
                        {true, 800, EFI_INVALID_PARAMETER}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Size << (c.TwoRegions ? " two regions" : " one region"));
    Start(c.TwoRegions);
    PutRegion(machine_->PrimaryRegion(), TaggedVolume(kStateInUse, 'A'));
    ASSERT_STATUS(EFI_SUCCESS, machine_->Boot());
    Bytes small(c.Size, 0);
    UINT32 headerSize = 0;
    EXPECT_STATUS(c.Status, Ops()->Load(Ops(), small.data(), c.Size, 0, &headerSize));
  }
}

TEST_F(FlashLoadTest, AVolumeOfAnotherSizeIsInvalid) {
  Start(true);
  Bytes volume = TaggedVolume(kStateInUse, 'A');
  volume[0x21] = 0x80;  // FvLength 0x8000 for a 0x4000 store
  PutRegion(machine_->PrimaryRegion(), volume);
  // The State says in use, so the region is chosen and then refused for its length. The mismatch
  // does not count as having no store, which would create an empty one and return
  // EFI_WARN_WRITE_FAILURE.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, machine_->Boot());
}

TEST_F(FlashLoadTest, ReadErrorsAreReturnedAsTheyCome) {
  for (const std::uint64_t failingRead : {1u, 2u, 3u}) {
    SCOPED_TRACE(::testing::Message() << "read " << failingRead);
    Start(true);
    PutRegion(machine_->PrimaryRegion(), TaggedVolume(kStateInUse, 'A'));
    ASSERT_STATUS(EFI_SUCCESS, machine_->Boot());
    Part().ResetCounters();
    Part().ArmFault(host::FlashOperation::Read, {failingRead, false, 0});
    EXPECT_STATUS(EFI_DEVICE_ERROR, Ops()->Load(Ops(), ImageBase(), kRegionSize, 0, nullptr));
    // A region that can't be read must not be taken for an empty one, since a rebuild would wipe a
    // store that may be intact.
    EXPECT_EQ(Part().Counters().WriteCalls, 0u);
    EXPECT_EQ(Part().Counters().EraseCalls, 0u);
  }
}

}  // namespace
}  // namespace nvtest
