// CopyStoreVariables against the plain copy it replaces: enumerate the source
// by name, ask the target for every variable by name, copy each one found by
// name. On random stores (chains, deletes, duplicates, authenticated records,
// inline and indexed GUIDs, both name encodings, values only an update record
// can hold, defaults sources, targets that already hold variables) both give
// the same status and the same image, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "maintenance/maintenance_state.h"
#include "maintenance/store_copy.h"
#include "store/copy_variable.h"
#include "store/store_enumeration.h"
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

}  // namespace
}  // namespace nvtest
