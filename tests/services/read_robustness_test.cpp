// Robustness of every reader against damaged store images: a seeded loop
// corrupts a small image (random bytes, random Size, Next and Flags fields)
// and runs lookup, enumeration and GetVariable over a StoreList holding it.
// It asserts only that everything terminates; its real checks are those of
// the ASan/UBSan build (-DNVRAM_SANITIZE=ON), where every image is an
// exact-size heap block.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "services/bounded_name_size.h"
#include "services/get_next_variable_name.h"
#include "services/get_variable.h"
#include "store/nvram_guids.h"
#include "store/record_match.h"
#include "store/record_read.h"
#include "store/record_walk.h"
#include "store/store_enumeration.h"
#include "store/store_navigation.h"
#include "store/variable_lookup.h"
#include "tests/support/store_fixture.h"

namespace nvtest {
namespace {

constexpr std::size_t kImageSize = 512;

// The offsets let Corrupt aim at header fields. They cover the outer image alone, so the records
// inside the nested store are damaged only by edits that happen to land there.
struct BaseImage {
  Bytes image;
  std::vector<std::size_t> records;  // offsets of every record written
};

// Lays out one store with the record shapes the readers branch on: update chains, a GUID stored in
// the record, trailers, a deleted record, both name encodings and a nested store.
BaseImage MakeBaseImage() {
  StoreImageBuilder b(kImageSize);
  b.Guid(0, kVendorA).Guid(1, kVendorB).Guid(2, DefaultsVariableGuid);
  BaseImage base;
  // Returns the offset it notes, so a record can be written, remembered and linked in one
  // expression.
  auto keep = [&](std::size_t at) {
    base.records.push_back(at);
    return at;
  };
  std::size_t alpha = keep(b.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Alpha", {1, 2}));
  std::size_t up = keep(b.UpdateRecord(kValid, {3, 4}));
  b.Link(alpha, up);
  // The argument is evaluated first, so the third record exists before the link to it is made.
  // Alpha then takes two hops from its head, {1, 2} to {3, 4} to {5, 6, 7}.
  b.Link(up, keep(b.UpdateRecord(kValid, {5, 6, 7})));
  keep(b.InlineHeadRecord(kValid | kRuntime, kVendorC, u"Beta", {8}));
  std::size_t gamma = keep(b.HeadRecord(kValid | kAsciiName | kRuntime | kExtTrailer | kAuthWrite, 1,
                                        u"Gamma", {9}, AuthHeadTrailer(0x20, 1, 0x5A)));
  b.Link(gamma, keep(b.UpdateRecord(kValid | kExtTrailer, {10}, AuthUpdateTrailer(2))));
  keep(b.HeadRecord(kValid | kAsciiName | kExtTrailer, 0, u"Delta", {11}, {NVAR_EXT_CHECKSUM, 0, 4, 0}));
  b.Delete(keep(b.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Eps", {12})));
  keep(b.HeadRecord(kValid | kAsciiName, 0, u"Lang", {'e', 'n'}));
  // A nested defaults store, so that OpenNestedStore sees damaged images too.
  StoreImageBuilder nested(96);
  nested.Guid(0, kVendorA);
  // Same name and GUID as the outer Alpha, so a lookup can meet the variable in two stores.
  nested.HeadRecord(kValid | kAsciiName | kRuntime, 0, u"Alpha", {0xD1});
  nested.HeadRecord(kValid | kAsciiName, 0, u"Nested", {0xD2});
  keep(b.HeadRecord(kValid | kAsciiName, 2, u"StdDefaults", nested.Image()));
  keep(b.HeadRecord(kValid, 0, u"Zeta", {13, 14}));
  base.image = b.Image();
  return base;
}

// Makes one to six edits to the same image. They can pile up on one record, so a later edit may
// work from a Size that an earlier one has already changed.
void Corrupt(Bytes& image, const std::vector<std::size_t>& records, std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> anywhere(0, image.size() - 1);
  std::uniform_int_distribution<std::size_t> pick(0, records.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  const int edits = std::uniform_int_distribution<int>(1, 6)(rng);
  for (int i = 0; i < edits; ++i) {
    const std::size_t record = records[pick(rng)];
    switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
      case 0:  // flip bits anywhere
        // Setting the low bit keeps the XOR mask from being zero, so the edit changes the byte for
        // certain.
        image[anywhere(rng)] ^= static_cast<UINT8>(byte(rng) | 1);
        break;
      case 1:  // a random byte inside a record
        // Clamped to the last byte: in a 512-byte image, a record at 490 plus 40 gives 530, which
        // becomes 511.
        image[std::min(record + std::uniform_int_distribution<std::size_t>(0, 40)(rng),
                       image.size() - 1)] = static_cast<UINT8>(byte(rng));
        break;
      case 2: {  // a random Size (often a plausible or boundary one)
        // 10 is a bare header and 11 a header with its GUID index; 0 to 600 falls on both sides of
        // the 512-byte image end. The whole array is built before one entry is picked, so each
        // pass draws the same random numbers whichever entry wins.
        const UINT32 sizes[] = {0, 10, 11, 12, 0xFFFE, 0xFFFF,
                                static_cast<UINT32>(std::uniform_int_distribution<int>(0, 600)(rng)),
                                static_cast<UINT32>(byte(rng) | (byte(rng) << 8))};
        const UINT32 size = sizes[std::uniform_int_distribution<int>(0, 7)(rng)];
        // Size is little-endian at bytes 4 and 5 of the header, Next takes 6 to 8 and Flags is
        // byte 9.
        image[record + 4] = static_cast<UINT8>(size);
        image[record + 5] = static_cast<UINT8>(size >> 8);
        break;
      }
      case 3: {  // a random Next
        // One time in four this is any 24-bit value, nearly always far outside. Otherwise it stays
        // within 600, so that many links land on or near real records and can form loops.
        const UINT32 next = std::uniform_int_distribution<int>(0, 3)(rng) == 0
                                ? static_cast<UINT32>(std::uniform_int_distribution<int>(0, 0xFFFFFF)(rng))
                                : static_cast<UINT32>(std::uniform_int_distribution<int>(0, 600)(rng));
        image[record + 6] = static_cast<UINT8>(next);
        image[record + 7] = static_cast<UINT8>(next >> 8);
        image[record + 8] = static_cast<UINT8>(next >> 16);
        break;
      }
      case 4:  // random Flags
        image[record + 9] = static_cast<UINT8>(byte(rng));
        break;
      case 5: {  // a random trailer size at the end of a record
        const std::size_t size = image[record + 4] | (image[record + 5] << 8);
        // Size may be damaged by now. A record at 0 with Size 0 would wrap the index below zero,
        // and one at 100 with Size 600 would end at 700, past the image; both are skipped.
        if (record + size >= 2 && record + size <= image.size()) {
          image[record + size - 2] = static_cast<UINT8>(byte(rng));
          // Keeping one bit of the high byte limits the trailer size to 0 to 511, so it is often
          // plausible.
          image[record + size - 1] = static_cast<UINT8>(byte(rng) & 1);
        }
        break;
      }
    }
  }
}

// Every record-level reader, on every offset of the store.
void ReadEveryOffset(VariableStore& store) {
  // Steps by single bytes, so the readers also start in the middle of records, where a damaged
  // link could lead them.
  for (UINTN at = 0; at < store.Size; ++at) {
    NvarRecord* r = RecordAt(store, at);
    if (!IsValidRecord(r, &store)) {
      UINTN size = 4;
      UINT8 buffer[4];
      EXPECT_STATUS(EFI_NOT_FOUND, ReadRecordData(r, 8, nullptr, &size, buffer, &store));
      continue;
    }
    (void)RecordChecksum(r);
    (void)RecordTrailerSize(r);
    (void)FindCurrentRecord(r, &store);
    UINTN dataSize = 0;
    (void)GetRecordData(r, 6, &store, &dataSize);
    UINT32 attributes = 0;
    if (IsHeadRecord(r)) {
      (void)GetRecordAttributes(r, &store, &attributes);
      UINTN nameSize = 0;
      (void)MatchRecord(r, u"Alpha", &kVendorA, &nameSize, &store);
      (void)IsSameVariable(r, &store, r, &store);
    }
    // Size is a 16-bit field, so no single record can describe more data than this buffer holds.
    std::vector<UINT8> buffer(0x10000);
    UINTN size = buffer.size();
    (void)ReadRecordData(r, 6, IsHeadRecord(r) ? &attributes : nullptr, &size, buffer.data(), &store);
    (void)NextValidRecord(r, &store);
    (void)NextActiveRecord(r, &store);
  }
}

// A GetNextVariableName walk; false when it does not end within `limit` calls.
bool WalkEnds(int limit, UINTN growFrom) {
  // An empty name starts the enumeration. The buffer is 600 bytes, the same bound that is given to
  // BoundedNameSize below.
  std::vector<CHAR16> name(300, 0);
  EFI_GUID guid{};
  for (int i = 0; i < limit; ++i) {
    // With growFrom 2 the first call offers 2 bytes and later ones just the current name's size,
    // so a longer next name takes the too-small path and is retried with the size the call
    // returned.
    UINTN size = growFrom != 0 ? std::max<UINTN>(growFrom, BoundedNameSize(name.data(), 600))
                               : name.size() * sizeof(CHAR16);
    EFI_STATUS status = GetNextVariableName(&size, name.data(), &guid);
    if (status == EFI_BUFFER_TOO_SMALL) {
      if (size > name.size() * sizeof(CHAR16)) return true;  // cannot grow further here
      status = GetNextVariableName(&size, name.data(), &guid);
    }
    // An error ends the walk as well as the normal end does; only running through all the calls
    // counts as a failure.
    if (status != EFI_SUCCESS) return true;
    EXPECT_LE(BoundedNameSize(name.data(), size), size) << "returned name is terminated";
    // What enumeration reports, GetVariable may read.
    UINTN dataSize = 0;
    (void)GetVariable(name.data(), &guid, nullptr, &dataSize, nullptr);
  }
  return false;
}

class ReadRobustnessTest : public StoreStateTest {};

TEST_F(ReadRobustnessTest, RandomCorruptionNeverHangsOrReadsOutside) {
  const BaseImage base = MakeBaseImage();
  const char16_t* names[] = {u"Alpha", u"Beta", u"Gamma", u"Delta", u"Eps", u"Lang", u"Nested",
                             u"StdDefaults", u"Zeta", u"", u"Al"};
  const EFI_GUID* guids[] = {&kVendorA, &kVendorB, &kVendorC, &DefaultsVariableGuid};
  for (unsigned seed : {1u, 2u, 3u}) {
    // The generator carries on from one iteration to the next, so repeating a reported iteration
    // means running its seed from iteration 0.
    std::mt19937 rng(seed);
    for (int iteration = 0; iteration < 700; ++iteration) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " iteration " + std::to_string(iteration));
      // The images are destroyed at the end of each iteration, so stores installed by the previous
      // one must not stay in the list.
      ResetDriverState();
      // Exact-size copies: an over-read of any image is an ASan error.
      Bytes main = base.image;
      Bytes defaults = base.image;
      Bytes volatileImage = base.image;
      Corrupt(main, base.records, rng);
      Corrupt(defaults, base.records, rng);
      Corrupt(volatileImage, base.records, rng);

      VariableStore defaultsStore = DescribeStore(defaults, kDefaultsStoreFlags, 0, Scan::kReadOnly);
      VariableStore mainStore = DescribeStore(main, kMainStoreFlags | STORE_CHECK_EARLIER);
      VariableStore nested{};
      // The nested store lies inside the damaged main image, so opening it can fail; it is then
      // neither read nor installed.
      const bool hasNested = OpenNestedStore(u"StdDefaults", &mainStore, &nested) != nullptr;
      ReadEveryOffset(mainStore);
      if (hasNested) ReadEveryOffset(nested);

      Install(defaultsStore);
      Install(mainStore);
      if (hasNested) Install(nested);
      Install(DescribeStore(volatileImage, kVolatileStoreFlags));
      // Iterations 0, 6, 12 pass true and 3, 9, 15 pass false; the other two thirds stay in the
      // boot phase.
      if (iteration % 3 == 0) EnterRuntime(iteration % 2 == 0);

      for (const char16_t* n : names) {
        for (const EFI_GUID* g : guids) {
          std::u16string name = n;
          EFI_GUID guid = *g;
          // 0 goes with a null buffer, 2 is too small for Alpha's undamaged three-byte value, and
          // 512 is as large as the image. Each buffer has exactly the stated size, so a write past
          // it is caught.
          for (UINTN given : {UINTN{0}, UINTN{2}, UINTN{512}}) {
            std::vector<UINT8> buffer(given);
            UINTN size = given;
            UINT32 attributes = 0;
            (void)GetVariable(name.data(), &guid, &attributes, &size, given != 0 ? buffer.data() : nullptr);
          }
          UINTN nameSize = 0;
          NvarRecord *head = nullptr, *current = nullptr, *nextHead = nullptr, *nextCurrent = nullptr;
          VariableStore *store = nullptr, *nextStore = nullptr;
          (void)FindVariable(name.data(), &guid, &nameSize, &head, &current, &store, &nextHead,
                             &nextCurrent, &nextStore);
        }
      }
      for (UINT32 i = 0; i < gStateBlock.StoreCount; ++i) {
        CHAR16 name[300] = {};
        EFI_GUID guid{};
        int steps = 0;
        // 512 bytes hold at most 51 ten-byte headers end to end, so 200 steps mean the walk is
        // repeating itself.
        for (; steps < 200; ++steps) {
          UINTN size = sizeof name;
          if (GetNextVariableInStore(&size, name, &guid, &gStateBlock.StoreList[i]) != EFI_SUCCESS) break;
        }
        EXPECT_LT(steps, 200) << "per-store walk of store " << i << " does not end";
      }
      EXPECT_TRUE(WalkEnds(400, 0)) << "GetNextVariableName walk does not end";
      // The first walk may have left this global index at a later store; the second has to start
      // from the first store again.
      gStateBlock.EnumStoreIndex = 0;
      EXPECT_TRUE(WalkEnds(400, 2)) << "walk with a growing buffer does not end";
      if (HasFailure()) return;  // one reported image is enough
    }
  }
}

}  // namespace
}  // namespace nvtest
