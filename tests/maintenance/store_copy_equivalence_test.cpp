// CopyStoreVariables against the plain copy it replaces: enumerate the source
// by name, ask the target for every variable by name, copy each one found by
// name. On random stores (chains, deletes, duplicates, authenticated records,
// inline and indexed GUIDs, both name encodings, values only an update record
// can hold, defaults sources, targets that already hold variables) both give
// the same status and the same image, byte for byte. A filter that asks what
// the defaults stores hold is answered by the copy's index as the walks of
// those stores answer it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "maintenance/copy_index.h"
#include "maintenance/keep_filters.h"
#include "maintenance/maintenance_state.h"
#include "maintenance/store_copy.h"
#include "store/copy_variable.h"
#include "store/nvram_guids.h"
#include "store/store_enumeration.h"
#include "store/store_navigation.h"
#include "tests/support/memory_store_test.h"
#include "tests/support/random_store_records.h"

namespace nvtest {
namespace {

constexpr std::size_t kStoreSize = 0x28000;  // room for a value beyond any head record

bool Skippable(EFI_STATUS status) { return status == EFI_NOT_FOUND || status == EFI_ALREADY_STARTED; }

// The copy as it was written before the index: one enumeration step, one
// lookup in the target and one in the source per variable.
EFI_STATUS ReferenceCopy(VariableStore* source, VariableStore* target, CopyFilter filter,
                         const void* context, const std::vector<std::u16string>& extraNames) {
  std::vector<CHAR16> name(source->Size / 2 + 1, 0);
  EFI_GUID guid{};
  EFI_STATUS status;
  for (;;) {
    UINTN nameSize = source->Size;
    status = GetNextVariableInStore(&nameSize, name.data(), &guid, source);
    if (EFI_ERROR(status)) break;
    if (filter != nullptr && !filter(context, name.data(), &guid)) continue;
    const EFI_STATUS copied = CopyVariable(name.data(), &guid, source, target);
    if (EFI_ERROR(copied) && !Skippable(copied)) return copied;
  }
  if (!Skippable(status)) return status;
  for (const std::u16string& extra : extraNames) {
    const EFI_STATUS copied = CopyVariable(extra.c_str(), &kVendorA, source, target);
    if (EFI_ERROR(copied) && !Skippable(copied)) return copied;
  }
  return EFI_SUCCESS;
}

// The extra copies of the copy under test: the same names through the callbacks.
const std::vector<std::u16string>* gExtraNames = nullptr;
EFI_STATUS CopyExtraNames(VariableGetter, VariableCopier copier) {
  for (const std::u16string& extra : *gExtraNames) {
    const EFI_STATUS copied = copier(extra.c_str(), &kVendorA);
    if (EFI_ERROR(copied) && !Skippable(copied)) return copied;
  }
  return EFI_SUCCESS;
}

BOOLEAN KeepOddLength(const void*, const CHAR16* name, const EFI_GUID*) {
  UINTN length = 0;
  while (name[length] != 0) ++length;
  return (length & 1) != 0;
}

class StoreCopyEquivalenceTest : public MemoryStoreTest {
 protected:
  void SetUp() override {
    MemoryStoreTest::SetUp();
    UseScratchPool(kStoreSize);
  }
  void TearDown() override {
    gExtraNames = nullptr;
    MemoryStoreTest::TearDown();
  }
};

struct CopyCase {
  const char* What;
  UINT8 SourceFlags;
  bool FilledTarget;  // a target that holds variables already, as recovery's
  bool Filter;
  bool Extras;
};

TEST_F(StoreCopyEquivalenceTest, TheIndexedCopyWritesWhatThePlainCopyWrites) {
  const CopyCase cases[] = {
      {"main store into an empty store", kMainStoreFlags, false, false, false},
      {"defaults store", kDefaultsStoreFlags, false, false, false},
      {"volatile store, filtered, with extra copies", kVolatileStoreFlags, false, true, true},
      {"merge into a store that holds variables", kMainStoreFlags, true, false, false},
      {"filtered merge with extra copies", kMainStoreFlags, true, true, true},
  };
  const std::vector<std::u16string> extraNames = {u"Boot0001", u"BootOrder", u"Missing", u"K",
                                                  u"Boot0002"};
  for (const CopyCase& c : cases) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE(testing::Message() << c.What << ", seed " << seed);
      std::mt19937 random(seed);
      StoreImageBuilder source(kStoreSize);
      AddRandomRecords(source, random, 20 + static_cast<int>(random() % 200), 1 + static_cast<unsigned>(random() % 5));
      Bytes sourceImage = source.Image();
      VariableStore sourceStore = DescribeStore(sourceImage, c.SourceFlags);

      StoreImageBuilder filled(kStoreSize);
      if (c.FilledTarget) AddRandomRecords(filled, random, static_cast<int>(random() % 40), 2);
      if (c.FilledTarget && !ScansToItsEnd(filled)) continue;
      Bytes referenceImage = filled.Image();
      Bytes indexedImage = filled.Image();
      VariableStore reference = WritableStore(referenceImage, &MemoryStoreAccess, c.SourceFlags);
      VariableStore indexed = WritableStore(indexedImage, &MemoryStoreAccess, c.SourceFlags);

      const CopyFilter filter = c.Filter ? KeepOddLength : nullptr;
      const std::vector<std::u16string> noNames;
      const std::vector<std::u16string>& extras = c.Extras ? extraNames : noNames;
      gExtraNames = &extras;
      const EFI_STATUS expected = ReferenceCopy(&sourceStore, &reference, filter, nullptr, extras);
      const EFI_STATUS got = CopyStoreVariables(&sourceStore, &indexed, filter, nullptr,
                                                c.Extras ? CopyExtraNames : nullptr);
      ASSERT_STATUS(expected, got);
      const auto differ = std::mismatch(indexedImage.begin(), indexedImage.end(),
                                        referenceImage.begin());
      ASSERT_TRUE(differ.first == indexedImage.end())
          << "images differ from offset " << (differ.first - indexedImage.begin());
      EXPECT_EQ(indexed.FreeStart - indexed.Base, reference.FreeStart - reference.Base);
      EXPECT_EQ(indexed.GuidCount, reference.GuidCount);
      EXPECT_EQ(indexed.LastRecordSize, reference.LastRecordSize);
    }
  }
}

// A defaults store's records under the names and GUIDs of the random stores,
// so that many variables of a source have a default: both encodings, inline
// GUIDs, values with an update record, deleted variables (which back nothing).
void AddRandomDefaults(StoreImageBuilder& b, std::mt19937& random, int variables) {
  b.Guid(0, kVendorA).Guid(1, NumberedGuid(1));
  auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
  for (int v = 0; v < variables; ++v) {
    const std::u16string& name = kRandomStoreNames[pick(std::size(kRandomStoreNames))];
    bool narrow = true;
    for (char16_t c : name) narrow = narrow && c < 0x100;
    const std::uint8_t flags = kValid | (narrow && pick(2) != 0 ? kAsciiName : 0);
    const Bytes value = Filler(pick(12), pick(1000));
    const std::size_t head =
        pick(4) == 0 ? b.InlineHeadRecord(flags, NumberedGuid(pick(4)), name, value)
                     : b.HeadRecord(flags, static_cast<std::uint8_t>(pick(2)), name, value);
    if (pick(4) == 0) b.Link(head, b.UpdateRecord(kValid, Filler(pick(12), pick(1000))));
    if (pick(5) == 0) b.Delete(head);
  }
}

bool gIndexAnswered = false;  // a filtered copy's index took the defaults stores

BOOLEAN KeepDefaultsBacked(const void*, const CHAR16* name, const EFI_GUID* guid) {
  const BOOLEAN backed = IsDefaultsBacked(name, guid);
  const CopyIndex* index = gMaintenance.Copy.FilterIndex;
  if (index != nullptr && index->DefaultsEntered()) gIndexAnswered = true;
  return backed;
}

struct DefaultsCase {
  const char* What;
  int SeparateStores;  // defaults stores of their own images
  bool Nested;         // one more, as the value of "StdDefaults" in the source
  bool OverTarget;     // one more, a view of the target's image
  bool IndexAnswers;   // else the walks do: the index cannot take these stores
};

TEST_F(StoreCopyEquivalenceTest, TheIndexAnswersWhatTheDefaultsStoresHold) {
  const DefaultsCase cases[] = {
      {"one defaults store", 1, false, false, true},
      {"two defaults stores", 2, false, false, true},
      {"defaults nested in the source", 1, true, false, true},
      {"three defaults stores", 3, false, false, false},
      {"a defaults store over the target", 0, false, true, false},
  };
  for (const DefaultsCase& c : cases) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
      SCOPED_TRACE(testing::Message() << c.What << ", seed " << seed);
      std::mt19937 random(seed);
      gStateBlock.StoreCount = 0;
      std::vector<Bytes> defaultsImages;
      for (int i = 0; i < c.SeparateStores + (c.Nested ? 1 : 0); ++i) {
        StoreImageBuilder d(0x1800);
        AddRandomDefaults(d, random, 20 + static_cast<int>(random() % 40));
        defaultsImages.push_back(d.Image());
      }
      StoreImageBuilder source(kStoreSize);
      if (c.Nested) {
        source.InlineHeadRecord(kValid | kAsciiName, DefaultsVariableGuid, u"StdDefaults",
                                defaultsImages.back());
      }
      AddRandomRecords(source, random, 20 + static_cast<int>(random() % 200), 3);
      Bytes sourceImage = source.Image();
      VariableStore sourceStore = DescribeStore(sourceImage, kMainStoreFlags);
      for (int i = 0; i < c.SeparateStores; ++i) {
        Install(DescribeStore(defaultsImages[i], kDefaultsStoreFlags, 0, Scan::kReadOnly));
      }
      if (c.Nested) {
        VariableStore nested{};
        ASSERT_NE(OpenNestedStore(u"StdDefaults", &sourceStore, &nested), nullptr);
        Install(nested);
      }

      StoreImageBuilder filled(kStoreSize);
      if (c.OverTarget) AddRandomRecords(filled, random, 40, 2);
      if (c.OverTarget && !ScansToItsEnd(filled)) continue;
      Bytes referenceImage = filled.Image();
      Bytes indexedImage = filled.Image();
      VariableStore reference = WritableStore(referenceImage);
      VariableStore indexed = WritableStore(indexedImage);
      // The view is of the target being written, so it reads the same bytes
      // during either copy.
      Bytes* viewed = &referenceImage;
      VariableStore* overTarget = nullptr;
      if (c.OverTarget) {
        overTarget = Install(DescribeStore(*viewed, kDefaultsStoreFlags, 0, Scan::kReadOnly));
      }

      const EFI_STATUS expected =
          ReferenceCopy(&sourceStore, &reference, KeepDefaultsBacked, nullptr, {});
      if (overTarget != nullptr) {
        overTarget->Base = indexedImage.data();
        InitStoreNavigation(overTarget);
      }
      gIndexAnswered = false;
      const EFI_STATUS got =
          CopyStoreVariables(&sourceStore, &indexed, KeepDefaultsBacked, nullptr, nullptr);
      ASSERT_STATUS(expected, got);
      EXPECT_EQ(gIndexAnswered, c.IndexAnswers);
      ASSERT_TRUE(indexedImage == referenceImage) << "the copies differ";
      EXPECT_EQ(indexed.GuidCount, reference.GuidCount);
    }
  }
}

}  // namespace
}  // namespace nvtest
