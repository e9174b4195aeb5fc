// RemoveDuplicateSignatures against a plain model that compares each stored
// entry in turn with every new entry and removes as it goes, on hand-made and
// random lists, with index chunks from one entry to all of them.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "host/driver_state.h"
#include "secureboot/duplicate_signatures.h"
#include "store/scratch_pool.h"
#include "store/state_block.h"
#include "tests/secureboot/signature_list_builder.h"
#include "uefi/efi_status_names.h"

namespace {

using sigtest::Bytes;
using sigtest::Entry;
using sigtest::GetLe32;
using sigtest::Hash;
using sigtest::List;
using sigtest::Owner;

// Each comparison sends the same pair of lists through Model and through the driver's function,
// then compares status and remaining bytes. The header is 28 bytes: the type GUID, then ListSize
// at offset 16, HeaderSize at 20 and SignatureSize at 24, which are the offsets ModelRead uses.
constexpr std::size_t kHeader = sizeof(EFI_SIGNATURE_LIST);

// ---- The model: the nested walk, literally ----------------------------------

struct ModelList {
  std::size_t At;
  std::uint32_t ListSize, HeaderSize, SignatureSize;
  // The number of whole entries; bytes left over after the last one are ignored. With 48-byte
  // entries, a ListSize of 129 gives (129 - 28) / 48 = 2. The sum is taken in 64 bits so that a
  // huge HeaderSize cannot wrap, and the early return keeps out a division by zero and a negative
  // difference.
  std::uint64_t Count() const {
    const std::uint64_t headers = kHeader + std::uint64_t{HeaderSize};
    if (SignatureSize == 0 || ListSize < headers) return 0;
    return (ListSize - headers) / SignatureSize;
  }
  std::size_t EntryAt(std::uint64_t index) const {
    return At + kHeader + HeaderSize + index * SignatureSize;
  }
};

// A list is walked while its header and the whole list remain, and it is no
// shorter than its header.
bool ModelRead(const Bytes& bytes, std::size_t size, std::size_t at, ModelList* list) {
  // The subtraction cannot wrap, because callers advance only by a ListSize that was found to fit.
  // Requiring at least kHeader also makes each step move forward, so the walks end. HeaderSize is
  // not judged here: a list whose type header does not fit is still walked over, with a Count of
  // 0.
  if (size - at < kHeader) return false;
  const std::uint32_t listSize = GetLe32(&bytes[at + 16]);
  if (listSize > size - at || listSize < kHeader) return false;
  *list = {at, listSize, GetLe32(&bytes[at + 20]), GetLe32(&bytes[at + 24])};
  return true;
}

// The owner GUID in the first 16 bytes is skipped, so the same data under two owners is equal.
// Sizes below 16 must return first, or signatureSize - 16 would wrap. At exactly 16 there is no
// data to compare and two entries are equal.
bool ModelEqual(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t signatureSize) {
  if (signatureSize < sizeof(EFI_GUID)) return false;
  return std::memcmp(a + 16, b + 16, signatureSize - 16) == 0;
}

// Works on `added` in place and reports whether anything is left. Without stored data it succeeds
// at once, even for an empty `added`; with stored data, an empty `added` gives
// EFI_ALREADY_STARTED.
EFI_STATUS Model(Bytes& added, const Bytes& stored) {
  if (stored.empty()) return EFI_SUCCESS;
  std::size_t size = added.size();
  ModelList e;
  // Stored entries form the outer loop, so each one sees the lists as the earlier ones left them.
  // The result depends on this order, because a list goes whole only if it holds one entry when a
  // matching stored entry arrives.
  for (std::size_t storedAt = 0; ModelRead(stored, stored.size(), storedAt, &e);
       storedAt += e.ListSize) {
    for (std::uint64_t k = 0; k < e.Count(); ++k) {
      const std::uint8_t* entry = &stored[e.EntryAt(k)];
      ModelList n;
      for (std::size_t at = 0; at < size && ModelRead(added, size, at, &n);) {
        // The count is taken before any removal and stays fixed during this pass. Two equal
        // entries met by one stored entry are therefore both cut out singly: ListSize goes from
        // 124 to 76 to 28, and the bare header remains.
        const std::uint64_t count = n.Count();
        bool removedWhole = false;
        if (std::memcmp(&added[at], &stored[storedAt], 16) == 0 &&
            n.SignatureSize == e.SignatureSize && count >= 1) {
          std::uint64_t position = 0;
          // `j` counts the entries looked at and `position` is where the next one lies. After a
          // removal the following entry slides into the same position, so `position` moves only
          // when an entry is kept.
          for (std::uint64_t j = 1; j <= count; ++j) {
            const std::size_t candidate = n.EntryAt(position);
            if (!ModelEqual(entry, &added[candidate], e.SignatureSize)) {
              ++position;
              continue;
            }
            if (count == 1) {
              // Removes the header, any type header and any bytes after the entry together. `at`
              // then stays where it is, because the next list has moved down to it.
              added.erase(added.begin() + at, added.begin() + at + n.ListSize);
              size -= n.ListSize;
              removedWhole = true;
              break;
            }
            added.erase(added.begin() + candidate, added.begin() + candidate + n.SignatureSize);
            n.ListSize -= n.SignatureSize;
            // The new size goes into the bytes as well as into `n`: later stored entries read the
            // header again, while this pass steps on by n.ListSize.
            sigtest::PutLe32(added, at + 16, n.ListSize);
            size -= n.SignatureSize;
            if (n.Count() == 0) break;
          }
        }
        if (!removedWhole) at += n.ListSize;
      }
    }
  }
  // A bare header or a short tail still counts as something left, so only zero bytes give
  // EFI_ALREADY_STARTED.
  return size == 0 ? EFI_ALREADY_STARTED : EFI_SUCCESS;
}

// ---- The driver's function over exact heap copies ---------------------------

class DuplicateSignaturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::ResetDriverState();
    UseIndexCapacity(4096);
  }
  void TearDown() override {
    // The slots are checked before the reset, while the test's own count is still there to see.
    EXPECT_EQ(gStateBlock.ScratchSlotsTaken, 0) << "a scratch slot was not released";
    host::ResetDriverState();
  }

  // Scratch slots that hold `entries` index entries each.
  void UseIndexCapacity(std::size_t entries) {
    // Three slots of `entries` times 16 bytes, so 48 bytes for an index of one entry. The 0xA5
    // fill keeps the scratch memory from starting out as zeros. The base is set after the
    // assignment because assign may move the vector's storage.
    pool_.assign(3 * entries * 16, 0xA5);
    gStateBlock.ScratchPoolBase = pool_.data();
    gStateBlock.ScratchPoolSize = static_cast<UINT32>(pool_.size());
    gStateBlock.ScratchSlotsTaken = 0;
  }

  // The function on exactly sized copies; `added` takes the result.
  EFI_STATUS Run(Bytes& added, const Bytes& stored) {
    std::unique_ptr<std::uint8_t[]> a(new std::uint8_t[added.size()]);
    std::unique_ptr<std::uint8_t[]> s(new std::uint8_t[stored.size()]);
    std::copy(added.begin(), added.end(), a.get());
    std::copy(stored.begin(), stored.end(), s.get());
    UINTN size = added.size();
    // Empty stored data is passed as a null pointer with size 0, which is the form the case
    // without stored data exercises.
    const EFI_STATUS status =
        RemoveDuplicateSignatures(a.get(), &size, stored.empty() ? nullptr : s.get(), stored.size());
    EXPECT_LE(size, added.size());
    // The function works in place and returns the new size, so the result is the front of the
    // buffer. The stored copy is compared afterwards because it must come out unchanged.
    added.assign(a.get(), a.get() + size);
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), s.get())) << "the stored data changed";
    return status;
  }

 private:
  std::vector<std::uint8_t> pool_;
};

// Statuses are compared as text so that a failure prints names instead of numbers.
std::string Name(EFI_STATUS status) {
  const char* name = EfiStatusToString(status);
  return name != nullptr ? name : "?";
}

// ---- Hand-made cases ---------------------------------------------------------

Entry E(std::uint8_t owner, Bytes data) { return Entry{Owner(owner), std::move(data)}; }

List Sha(std::vector<Entry> entries) { return List{.Entries = std::move(entries)}; }

// Expected and Status are checked against both the model and the driver's function, so each row is
// written out independently of either.
struct Case {
  const char* What;
  Bytes Added;
  Bytes Stored;
  Bytes Expected;
  EFI_STATUS Status;
};

std::vector<Case> EdgeCases() {
  using sigtest::Concat;
  const Bytes a = Hash(1), b = Hash(2), c = Hash(3), d = Hash(4);
  const Bytes tail = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  List withTypeHeader = Sha({E(9, b), E(9, a)});
  withTypeHeader.TypeHeader = Bytes(4, 0xEE);
  List uneven = Sha({E(9, c), E(9, a)});
  uneven.Rest = Bytes(5, 0xCC);
  List sizeZero = Sha({E(9, a)});
  sizeZero.SignatureSize = 0;
  List x509 = Sha({E(9, a)});
  x509.Type = EFI_CERT_X509_GUID;
  // Without entries the size is set by hand: 16 bytes of owner and 32 of hash make 48. This is the
  // list that remains when its last entries are cut out singly.
  List headerOnly = Sha({});
  headerOnly.SignatureSize = 48;
  // The 16 bytes after the header count as 16 / 8 = 2 entries. They are identical on both sides,
  // yet nothing may be removed.
  List tiny;  // two entries of 8 bytes, shorter than an owner GUID
  tiny.SignatureSize = 8;
  tiny.Rest = Bytes(16, 0x11);
  // The two "last stored entry to arrive" rows differ only in stored order. With c first, the list
  // shrinks from three entries to two, then a removes both from a list that began its pass with
  // two, and the header stays. With a first, one entry is left, and c then finds a count of 1 and
  // takes the whole list.
  return {
      {"a one-entry list already stored under another owner goes whole",
       Concat({Sha({E(1, a)}).Encode(), Sha({E(1, d)}).Encode()}), Sha({E(2, a)}).Encode(),
       Sha({E(1, d)}).Encode(), EFI_SUCCESS},
      {"one of three entries stored: the other two stay",
       Sha({E(1, a), E(1, b), E(1, c)}).Encode(), Sha({E(2, b)}).Encode(),
       Sha({E(1, a), E(1, c)}).Encode(), EFI_SUCCESS},
      {"entries met one by one down to one, then the list goes whole",
       Sha({E(1, a), E(1, b), E(1, c)}).Encode(),
       Concat({Sha({E(2, a)}).Encode(), Sha({E(2, b)}).Encode(), Sha({E(2, c)}).Encode()}),
       Bytes{}, EFI_ALREADY_STARTED},
      {"two equal entries removed by one stored entry keep the header",
       Sha({E(1, a), E(2, a)}).Encode(), Sha({E(3, a)}).Encode(),
       List{.Entries = {}, .SignatureSize = 48}.Encode(), EFI_SUCCESS},
      {"the last stored entry to arrive removes two: the header stays",
       Sha({E(1, a), E(2, a), E(3, c)}).Encode(), Sha({E(4, c), E(4, a)}).Encode(),
       headerOnly.Encode(), EFI_SUCCESS},
      {"the last stored entry to arrive removes the one left: the list goes",
       Sha({E(1, a), E(2, a), E(3, c)}).Encode(), Sha({E(4, a), E(4, c)}).Encode(), Bytes{},
       EFI_ALREADY_STARTED},
      {"stored entries after a type header are compared",
       Sha({E(1, a), E(1, d)}).Encode(), withTypeHeader.Encode(), Sha({E(1, d)}).Encode(),
       EFI_SUCCESS},
      {"a stored list with bytes after its last entry: whole entries only",
       Sha({E(1, a), E(1, d)}).Encode(), uneven.Encode(), Sha({E(1, d)}).Encode(), EFI_SUCCESS},
      {"a stored SignatureSize of 0 holds no entries", Sha({E(1, a)}).Encode(),
       sizeZero.Encode(), Sha({E(1, a)}).Encode(), EFI_SUCCESS},
      {"another type or another size is another signature",
       Concat({Sha({E(1, a)}).Encode(), Sha({E(1, Hash(2, 20))}).Encode()}),
       Concat({x509.Encode(), Sha({E(2, Hash(2, 32))}).Encode()}),
       Concat({Sha({E(1, a)}).Encode(), Sha({E(1, Hash(2, 20))}).Encode()}), EFI_SUCCESS},
      {"the short tail after the last list stays, moved down",
       Concat({Sha({E(1, a)}).Encode(), Sha({E(1, b)}).Encode(), tail}),
       Sha({E(2, a)}).Encode(), Concat({Sha({E(1, b)}).Encode(), tail}), EFI_SUCCESS},
      {"a list longer than what is left is a tail",
       Concat({Sha({E(1, a)}).Encode(), List{.Entries = {E(1, b)}, .ListSize = 200}.Encode()}),
       Sha({E(2, b), E(2, a)}).Encode(), List{.Entries = {E(1, b)}, .ListSize = 200}.Encode(),
       EFI_SUCCESS},
      {"entries shorter than an owner GUID are never equal", tiny.Encode(), tiny.Encode(),
       tiny.Encode(), EFI_SUCCESS},
      {"no stored data", Sha({E(1, a)}).Encode(), Bytes{}, Sha({E(1, a)}).Encode(), EFI_SUCCESS},
      {"nothing new", Bytes{}, Sha({E(1, a)}).Encode(), Bytes{}, EFI_ALREADY_STARTED},
  };
}

// Small indexes force the stored entries through in several chunks, where removals must still
// follow stored order. The model is held to the written result first, so a mistake in the model
// shows up apart from one in the driver.
TEST_F(DuplicateSignaturesTest, EdgeCasesGiveTheModelsResult) {
  for (const std::size_t capacity : {1, 2, 4096}) {
    UseIndexCapacity(capacity);
    for (const Case& c : EdgeCases()) {
      SCOPED_TRACE(testing::Message() << c.What << ", index of " << capacity);
      Bytes model = c.Added;
      EXPECT_EQ(Name(Model(model, c.Stored)), Name(c.Status));
      EXPECT_EQ(model, c.Expected) << "the model itself";
      Bytes added = c.Added;
      EXPECT_EQ(Name(Run(added, c.Stored)), Name(c.Status));
      EXPECT_EQ(added, c.Expected);
    }
  }
}

// Every entry would match itself here, yet the call succeeds and the size stays the same.
TEST_F(DuplicateSignaturesTest, NewDataThatIsTheStoredDataIsLeftAlone) {
  Bytes data = Sha({E(1, Hash(1)), E(1, Hash(2))}).Encode();
  UINTN size = data.size();
  EXPECT_EQ(RemoveDuplicateSignatures(data.data(), &size, data.data(), data.size()), EFI_SUCCESS);
  EXPECT_EQ(size, data.size());
  // Sharing bytes without being the same data: nothing is compared either.
  Bytes twice = sigtest::Concat({data, data});
  size = data.size();
  // One copy is 124 bytes. The new data covers bytes 124 to 247 and the stored data bytes 8 to
  // 131, so they share 8 bytes. Removing in place would change the stored side during the
  // comparison.
  EXPECT_EQ(RemoveDuplicateSignatures(twice.data() + data.size(), &size, twice.data() + 8,
                                      data.size()),
            EFI_SUCCESS);
  EXPECT_EQ(size, data.size());
  EXPECT_EQ(twice, sigtest::Concat({data, data}));
}

// The two lists hold the same hash, so with a free slot the entry would be removed. With all slots
// held, the call must fail and leave both bytes and size as they were.
TEST_F(DuplicateSignaturesTest, WithoutAScratchSlotNothingChanges) {
  const Bytes original = Sha({E(1, Hash(1))}).Encode();
  const Bytes stored = Sha({E(2, Hash(1))}).Encode();
  void* held[SCRATCH_SLOT_COUNT];
  for (void*& slot : held) slot = AcquireScratch(1);
  Bytes added = original;
  EXPECT_EQ(Run(added, stored), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(added, original);
  // The slots are given back here because TearDown expects none to be taken.
  for (void* slot : held) ReleaseScratch(slot);
}

// ---- Random lists ------------------------------------------------------------

// Lists drawn from few types, sizes and data values, so that many entries
// match; stored lists also carry the oddities that only unchecked data has.
// `dataSizes` holds the two sizes of signature data of the round.
Bytes RandomLists(std::mt19937& rng, bool stored, const std::uint32_t (&dataSizes)[2]) {
  auto pick = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  const EFI_GUID types[] = {EFI_CERT_SHA256_GUID, EFI_CERT_X509_GUID};
  Bytes out;
  const std::uint32_t lists = pick(6);
  for (std::uint32_t l = 0; l < lists; ++l) {
    List list{.Type = types[pick(2)]};
    const std::uint32_t dataSize = dataSizes[pick(2)];
    // New lists have one to four entries, while stored ones may also have none.
    const std::uint32_t entries = stored ? pick(5) : 1 + pick(4);
    for (std::uint32_t i = 0; i < entries; ++i) {
      Bytes data(dataSize, 0);
      // The first byte takes three values and the last byte two, so longer data has six variants.
      // Some differ only in the last byte, which a comparison that stops early would miss.
      if (dataSize != 0) data[0] = static_cast<std::uint8_t>(pick(3));
      if (dataSize > 1) data[dataSize - 1] = static_cast<std::uint8_t>(pick(2));
      // The owner is drawn from all 256 values, so matches are found reliably only if the owner is
      // ignored.
      list.Entries.push_back(E(static_cast<std::uint8_t>(pick(256)), std::move(data)));
    }
    list.SignatureSize = 16 + dataSize;
    // The values 0 to 5 each select one oddity, so half of the stored lists are odd but only a
    // fifth of the new ones.
    const std::uint32_t odd = pick(stored ? 12 : 30);
    if (odd == 0) list.TypeHeader = Bytes(pick(5) + 1, 0xEE);
    if (odd == 1) list.Rest = Bytes(pick(20) + 1, 0xCC);
    if (odd == 2) list.SignatureSize = 0;
    // Sizes 0 to 15 are too short for an owner GUID, so such entries never match.
    if (odd == 3) list.SignatureSize = pick(16);
    // Values from 0 to 39 lie on both sides of the 28-byte header.
    if (odd == 4) list.ListSize = pick(40);
    // A ListSize of 28 with a one-byte type header passes the walk but has no room for entries.
    // The next list is then looked for one byte too early, at the type header byte.
    if (odd == 5) list.TypeHeader = Bytes(1, 0xEE), list.ListSize = 28;
    const Bytes encoded = list.Encode();
    out.insert(out.end(), encoded.begin(), encoded.end());
  }
  // A quarter of the results get up to 39 random bytes at the end, as a tail after the last list.
  if (pick(4) == 0) {
    for (std::uint32_t i = pick(40); i > 0; --i) out.push_back(static_cast<std::uint8_t>(rng()));
  }
  return out;
}

TEST_F(DuplicateSignaturesTest, RandomListsGiveTheModelsResult) {
  // The fixed seed repeats the same draws on each run, so the round number in a failure message is
  // enough to find the case again.
  std::mt19937 rng(20251225);
  int changed = 0, emptied = 0;
  for (int round = 0; round < 10000; ++round) {
    const std::uint32_t sizes[] = {0, 1, 2, 4, 32};
    // Both sides of a round share two data sizes, since lists of different sizes never match and
    // would leave little to remove.
    const std::uint32_t roundSizes[2] = {sizes[rng() % 5], sizes[rng() % 5]};
    const Bytes stored = RandomLists(rng, true, roundSizes);
    const Bytes original = RandomLists(rng, false, roundSizes);
    Bytes model = original;
    const EFI_STATUS expected = Model(model, stored);
    changed += model != original;
    // Only data that was not empty to begin with counts as emptied.
    emptied += !original.empty() && model.empty();
    for (const std::size_t capacity : {1, 3, 4096}) {
      UseIndexCapacity(capacity);
      Bytes added = original;
      const EFI_STATUS status = Run(added, stored);
      ASSERT_EQ(Name(status), Name(expected)) << "round " << round << ", index of " << capacity;
      ASSERT_EQ(added, model) << "round " << round << ", index of " << capacity;
    }
  }
  // The draws do reach removals, down to nothing left.
  EXPECT_GT(changed, 2000) << changed;
  EXPECT_GT(emptied, 40) << emptied;
}

// Many stored signatures and a large append: the index in chunks of any size
// gives the result of the model.
TEST_F(DuplicateSignaturesTest, ALargeAppendAgainstALargeDatabase) {
  std::mt19937 rng(7);
  List storedList;
  // The cast repeats values from 256 on, so the 300 entries hold 256 different hashes and 44
  // repeats.
  for (int i = 0; i < 300; ++i) storedList.Entries.push_back(E(1, Hash(static_cast<std::uint8_t>(i))));
  Bytes stored = storedList.Encode();
  // One entry of another size sits between two copies of the list, so an index has to deal with a
  // change of SignatureSize and with signatures it has met before.
  stored = sigtest::Concat({stored, Sha({E(1, Hash(7, 31))}).Encode(), stored});
  List addedList;
  for (int i = 0; i < 400; ++i) {
    Bytes data = Hash(static_cast<std::uint8_t>(rng() % 256));
    if (rng() % 2 == 0) data[1] = 0;  // not stored
    addedList.Entries.push_back(E(2, std::move(data)));
  }
  const Bytes original = addedList.Encode();
  Bytes model = original;
  const EFI_STATUS expected = Model(model, stored);
  // If the model removed nothing, the comparisons below would prove little.
  ASSERT_LT(model.size(), original.size());
  // The sizes 299, 300 and 301 end a chunk just before, at and just after the end of the first
  // stored list; 7 splits the lists at uneven places.
  for (const std::size_t capacity : {1, 7, 299, 300, 301, 4096}) {
    SCOPED_TRACE(capacity);
    UseIndexCapacity(capacity);
    Bytes added = original;
    EXPECT_EQ(Run(added, stored), expected);
    EXPECT_EQ(added, model);
  }
}

}  // namespace
