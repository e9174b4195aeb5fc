// Each way a record can be damaged, and the reason FindRecordFault gives for it.
#include <gtest/gtest.h>

#include <cstring>

#include "base/little_endian.h"
#include "store/nvar_record.h"
#include "store/variable_store.h"
#include "tests/support/store_fixture.h"

namespace nvtest {
namespace {

constexpr std::size_t kAt = 16;          // the record's offset in the image
constexpr std::size_t kImageSize = 256;  // FreeStart is the image end unless a case moves it
constexpr UINT16 kSize = 22;             // ASCII "Var", 3 data bytes, a 4-byte trailer

// The intact record and its store, for a case to damage.
struct Target {
  Bytes& image;
  VariableStore& store;
  const NvarRecord* record;

  UINT8& Byte(std::size_t offset) { return image[kAt + offset]; }
  void EraseSignature() { std::memset(&Byte(0), 0xFF, 4); }
  void PutSize(UINT16 size) { WriteLe16(&Byte(4), size); }
  void PutNext(UINT32 next) { WriteLe24(&Byte(6), next); }
  void PutExtSize(UINT16 extSize) { WriteLe16(&Byte(kSize - 2), extSize); }
  void PutFreeStart(std::size_t offset) { store.FreeStart = image.data() + offset; }
  // The trailer asks for a checksum that the record's bytes do not make.
  void DemandChecksum() { Byte(kSize - 4) = NVAR_EXT_CHECKSUM; }
};

struct FaultCase {
  const char* what;
  void (*damage)(Target&);
  RecordFault expected;
};

// In the order the tests are made; where a case breaks two rules, the earlier wins.
const FaultCase kFaultCases[] = {
    {"intact", [](Target&) {}, RecordFault::None},

    {"null record", [](Target& t) { t.record = nullptr; }, RecordFault::OutsideImage},
    {"header straddles the image end",
     [](Target& t) { t.record = RecordAt(t.image, kImageSize - 9); }, RecordFault::OutsideImage},
    {"record below the image base", [](Target& t) { t.store.Base = t.image.data() + kAt + 1; },
     RecordFault::OutsideImage},

    {"signature erased (the write stopped)", [](Target& t) { t.EraseSignature(); },
     RecordFault::SignatureErased},
    {"signature and flags erased",
     [](Target& t) {
       t.EraseSignature();
       t.Byte(9) = NVAR_FLAGS_ERASED;
     },
     RecordFault::SignatureErased},
    {"signature one letter off", [](Target& t) { t.Byte(3) = 'X'; }, RecordFault::BadSignature},
    {"signature zeroed", [](Target& t) { std::memset(&t.Byte(0), 0, 4); },
     RecordFault::BadSignature},

    {"flags erased", [](Target& t) { t.Byte(9) = NVAR_FLAGS_ERASED; }, RecordFault::FlagsErased},
    {"flags and size erased",
     [](Target& t) {
       t.Byte(9) = NVAR_FLAGS_ERASED;
       t.PutSize(0xFFFF);
     },
     RecordFault::FlagsErased},

    {"size 10, a bare header", [](Target& t) { t.PutSize(10); }, RecordFault::SizeOutOfRange},
    {"size 0xFFFF", [](Target& t) { t.PutSize(0xFFFF); }, RecordFault::SizeOutOfRange},
    {"size 0 with FreeStart at the record",
     [](Target& t) {
       t.PutSize(0);
       t.PutFreeStart(kAt);
     },
     RecordFault::SizeOutOfRange},

    {"FreeStart one byte before the record's end",
     [](Target& t) { t.PutFreeStart(kAt + kSize - 1); }, RecordFault::PastFreeStart},
    {"FreeStart at the record", [](Target& t) { t.PutFreeStart(kAt); }, RecordFault::PastFreeStart},
    {"FreeStart below the record", [](Target& t) { t.PutFreeStart(kAt - 8); },
     RecordFault::PastFreeStart},

    {"link 0, to its own start", [](Target& t) { t.PutNext(0); }, RecordFault::LinkInsideRecord},
    {"link to its last byte", [](Target& t) { t.PutNext(kSize - 1); },
     RecordFault::LinkInsideRecord},
    {"link inside the record, trailer broken too",
     [](Target& t) {
       t.PutNext(1);
       t.PutExtSize(0);
     },
     RecordFault::LinkInsideRecord},

    {"ExtSize 2, no room for ExtFlags", [](Target& t) { t.PutExtSize(2); },
     RecordFault::TrailerDoesNotFit},
    {"ExtSize reaching into the header", [](Target& t) { t.PutExtSize(kSize - 9); },
     RecordFault::TrailerDoesNotFit},
    {"trailer broken, checksum demanded too",
     [](Target& t) {
       t.DemandChecksum();
       t.PutExtSize(kSize);
     },
     RecordFault::TrailerDoesNotFit},

    {"checksum demanded, sum off", [](Target& t) { t.DemandChecksum(); },
     RecordFault::ChecksumFails},
    // Deleting clears a bit the sum covers: a deleted record's checksum is not tested.
    {"deleted, checksum demanded, sum off",
     [](Target& t) {
       t.DemandChecksum();
       t.Byte(9) = static_cast<UINT8>(t.Byte(9) & ~kValid);
     },
     RecordFault::None},
};

TEST(FindRecordFault, EachDamageYieldsTheFirstTestItFails) {
  for (const FaultCase& c : kFaultCases) {
    SCOPED_TRACE(c.what);
    StoreImageBuilder b(kImageSize, kAt);
    ASSERT_EQ(b.HeadRecord(kValid | kAsciiName | kExtTrailer, 0, u"Var", {1, 2, 3},
                           {0x00, 0x55, 0x04, 0x00}),
              kAt);
    ASSERT_EQ(b.Cursor(), kAt + kSize);
    Bytes& image = b.Image();
    VariableStore store = DescribeStore(image, kMainStoreFlags, kAt, Scan::kReadOnly);
    store.FreeStart = image.data() + image.size();
    Target target{image, store, RecordAt(image, kAt)};
    c.damage(target);
    // Compared as numbers: gtest would print an enum class as raw bytes.
    EXPECT_EQ(static_cast<int>(FindRecordFault(target.record, &store)),
              static_cast<int>(c.expected));
    EXPECT_EQ(IsValidRecord(target.record, &store), c.expected == RecordFault::None);
  }
}

}  // namespace
}  // namespace nvtest
