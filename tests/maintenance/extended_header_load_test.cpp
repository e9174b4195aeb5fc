// Volume headers at both ends of the extended header's accepted offsets and
// sizes, and one past each: the driver's Load and the tools' offline reader
// take the same images and find the same variables in them, in every region
// layout, and a store they take keeps its headers through appends and a
// rewrite.
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "host/image_error.h"
#include "host/image_store_set.h"
#include "maintenance/store_copy.h"
#include "maintenance/store_rewrite.h"
#include "store/scratch_pool.h"
#include "tests/support/flash_store_test.h"

namespace nvtest {
namespace {

struct HeaderCase {
  const char* What;
  ExtendedHeader Ext;
  bool Accepted;
};

const HeaderCase kHeaders[] = {
    {"offset 72, size 20: the smallest", {72, 20}, true},
    {"offset 72, size 160", {72, 160}, true},
    {"offset 212, size 20", {212, 20}, true},
    {"offset 212, size 160: the largest header (376 bytes)", {212, 160}, true},
    {"offset 0x78, size 0x80: the State past the first 256 bytes", {0x78, 0x80}, true},
    {"offset 71", {71, 20}, false},
    {"offset 213", {213, 160}, false},
    {"size 19", {212, 19}, false},
    {"size 161", {72, 161}, false},
};

enum class Layout {
  OneRegion,
  PrimaryInUse,        // two regions, the backup erased
  BackupInUse,         // the primary superseded
  BackupNotCommitted,  // both valid, the backup programmed from outside: taken over
};

struct LayoutCase {
  const char* What;
  Layout Regions;
  char Chosen;           // the region an accepted header is loaded from
  EFI_STATUS Writable;   // Load's status, not read-only, for an accepted header
};

const LayoutCase kLayouts[] = {
    {"one region", Layout::OneRegion, 'A', EFI_SUCCESS},
    {"two regions, the primary in use", Layout::PrimaryInUse, 'A', EFI_SUCCESS},
    {"two regions, the backup in use", Layout::BackupInUse, 'B', EFI_SUCCESS},
    {"two regions, the backup not committed here", Layout::BackupNotCommitted, 'B',
     EFI_WARN_STALE_DATA},
};

using Contents = std::vector<std::pair<VariableName, Bytes>>;

// Every variable of the store with its value.
Contents ContentsOf(const VariableStore& store) {
  Contents contents;
  for (const VariableName& v : VariablesOf(store)) {
    contents.emplace_back(v, ValueOf(store, v.Name.c_str(), v.Guid).value_or(Bytes{}));
  }
  return contents;
}

// What the tools read from a region's bytes offline; nothing when they take no store.
std::optional<Contents> ReadOffline(const Bytes& region) {
  try {
    const host::ImageStoreSet set(region, host::ImageLayout::Volume);
    return ContentsOf(*gStateBlock.MainStore);
  } catch (const host::ImageError&) {
    return std::nullopt;
  }
}

class ExtendedHeaderLoadTest : public FlashStoreTest {
 protected:
  // A store behind `ext`: "Which" = {tag} and "Keep", whose value is the same in both regions.
  static Bytes StoreImage(const ExtendedHeader& ext, std::uint8_t storedState, std::uint8_t tag) {
    StoreImageBuilder b(kRegionSize, RecordsOffset(ext));
    const Bytes headers = MakeVolumeImage(kRegionSize, NvramFileGuid, ext);
    std::copy_n(headers.begin(), RecordsOffset(ext), b.Image().begin());
    b.Image()[StateAt(ext)] = storedState;
    b.Guid(0, kVendorA);
    b.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Which", {tag});
    b.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Keep", Pattern(40, 9));
    return b.Image();
  }
  static std::size_t StateAt(const ExtendedHeader& ext) { return FileHeaderOffset(ext) + 23; }

  // Starts the machine on the layout; returns the region bytes a Load should take.
  Bytes Lay(const HeaderCase& h, const LayoutCase& l, bool readOnly) {
    Start(l.Regions != Layout::OneRegion, kRegionSize, readOnly);
    const UINT64 primary = machine_->PrimaryRegion();
    const UINT64 backup = machine_->BackupRegion();
    switch (l.Regions) {
      case Layout::OneRegion:
      case Layout::PrimaryInUse:
        PutRegion(primary, StoreImage(h.Ext, kStateInUse, 'A'));
        break;
      case Layout::BackupInUse:
        PutRegion(primary, StoreImage(h.Ext, kStateSuperseded, 'A'));
        PutRegion(backup, StoreImage(h.Ext, kStateInUse, 'B'));
        break;
      case Layout::BackupNotCommitted:
        PutRegion(primary, StoreImage(h.Ext, kStateInUse, 'A'));
        PutRegion(backup, StoreImage(h.Ext, kStateNotCommitted, 'B'));
        break;
    }
    return Region(l.Chosen == 'B' ? backup : primary);
  }

  UINT64 RegionOf(char tag) const {
    return tag == 'B' ? machine_->BackupRegion() : machine_->PrimaryRegion();
  }
};

TEST_F(ExtendedHeaderLoadTest, LoadAndTheOfflineReaderTakeTheSameHeaders) {
  for (const HeaderCase& h : kHeaders) {
    for (const LayoutCase& l : kLayouts) {
      SCOPED_TRACE(::testing::Message() << h.What << ", " << l.What);
      const Bytes chosen = Lay(h, l, true);
      const std::optional<Contents> offline = ReadOffline(chosen);
      const EFI_STATUS loaded = machine_->Boot();
      if (!h.Accepted) {
        EXPECT_EQ(offline, std::nullopt) << "the offline reader takes no store";
        EXPECT_STATUS(EFI_VOLUME_CORRUPTED, loaded) << "nor does Load";
        continue;
      }
      const Contents expected = {{{u"Which", kVendorA}, {static_cast<std::uint8_t>(l.Chosen)}},
                                 {{u"Keep", kVendorA}, Pattern(40, 9)}};
      EXPECT_EQ(offline, expected);
      EXPECT_STATUS(EFI_SUCCESS, loaded);
      if (loaded != EFI_SUCCESS) continue;
      EXPECT_EQ(Flash().CurrentRegion, RegionOf(l.Chosen));
      EXPECT_EQ(Store().HeaderSize, RecordsOffset(h.Ext));
      EXPECT_EQ(ContentsOf(Store()), expected) << "Load finds what the offline reader finds";
    }
  }
}

// Writable: an accepted store is kept, written to and rewritten with its
// headers as they are; any other is replaced by an empty store, which the
// offline reader then reads too.
TEST_F(ExtendedHeaderLoadTest, AWritableLoadKeepsEveryAcceptedStore) {
  for (const HeaderCase& h : kHeaders) {
    for (const LayoutCase& l : kLayouts) {
      SCOPED_TRACE(::testing::Message() << h.What << ", " << l.What);
      const Bytes chosen = Lay(h, l, false);
      const EFI_STATUS loaded = machine_->Boot();
      if (!h.Accepted) {
        EXPECT_STATUS(EFI_WARN_WRITE_FAILURE, loaded);
        EXPECT_EQ(Store().HeaderSize, kRecordsStart) << "created with the plain header";
        EXPECT_EQ(ReadOffline(machine_->RegionInUse()), Contents{});
        continue;
      }
      EXPECT_STATUS(l.Writable, loaded);
      if (loaded != l.Writable) continue;
      EXPECT_EQ(Flash().CurrentRegion, RegionOf(l.Chosen));
      if (l.Regions == Layout::BackupNotCommitted) {
        EXPECT_EQ(Part().Bytes(machine_->PrimaryRegion() + StateAt(h.Ext), 1)[0], kStateSuperseded);
        EXPECT_EQ(Part().Bytes(machine_->BackupRegion() + StateAt(h.Ext), 1)[0], kStateInUse);
      }
      ASSERT_STATUS(EFI_SUCCESS, PutVariable(Store(), u"Added", kVendorB, Pattern(30, 3)));

      // A rewrite from a compacted copy holding a new value of Keep.
      const Bytes large = Pattern(200, 5);
      VariableStore compacted{};
      ASSERT_STATUS(EFI_SUCCESS,
                    CopyIntoNewMemoryStore(&Store(), nullptr, nullptr, &compacted, nullptr));
      EXPECT_STATUS(EFI_SUCCESS, PutVariable(compacted, u"Keep", kVendorA, large));
      EXPECT_STATUS(EFI_SUCCESS, RewriteStore(&Store(), &compacted, Store().Ops));
      ReleaseScratch(compacted.Base);
      EXPECT_TRUE(MemoryMatchesFlash());

      ASSERT_STATUS(EFI_SUCCESS, machine_->Boot()) << "after the rewrite";
      const Bytes inUse = machine_->RegionInUse();
      EXPECT_TRUE(std::equal(chosen.begin(), chosen.begin() + StateAt(h.Ext), inUse.begin()))
          << "the headers are carried as they were";
      EXPECT_EQ(inUse[StateAt(h.Ext)], kStateInUse);
      const Contents expected = {{{u"Which", kVendorA}, {static_cast<std::uint8_t>(l.Chosen)}},
                                 {{u"Keep", kVendorA}, large},
                                 {{u"Added", kVendorB}, Pattern(30, 3)}};
      EXPECT_EQ(ContentsOf(Store()), expected);
      EXPECT_TRUE(host::NoFlashViolations(Part()));
      EXPECT_EQ(ReadOffline(inUse), expected);  // last: it resets the driver's state
    }
  }
}

}  // namespace
}  // namespace nvtest
