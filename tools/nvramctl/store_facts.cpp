#include "store_facts.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "base/little_endian.h"
#include "store/record_match.h"
#include "store/store_navigation.h"
#include "store/stored_name.h"

namespace nvramctl {

namespace {

// Does no range check: the caller must already have held storeOffset against the store's bounds.
NvarRecord* RecordAt(const VariableStore& store, std::uint64_t storeOffset) {
  return reinterpret_cast<NvarRecord*>(store.Base + storeOffset);
}

// What the dump says of each reason the driver finds a record invalid.
const char* FaultText(RecordFault fault) {
  switch (fault) {
    case RecordFault::None: return "valid";
    case RecordFault::OutsideImage: return "header outside the store image";
    case RecordFault::SignatureErased: return "signature not programmed (the write stopped)";
    case RecordFault::BadSignature: return "bad signature";
    case RecordFault::FlagsErased: return "flags erased";
    case RecordFault::SizeOutOfRange: return "size out of range";
    case RecordFault::PastFreeStart: return "runs past FreeStart";
    case RecordFault::LinkInsideRecord: return "link points inside the record";
    case RecordFault::TrailerDoesNotFit: return "trailer size does not fit the record";
    case RecordFault::ChecksumFails: return "checksum does not hold";
  }
  return "fails the validity tests";
}

// The stored name up to its terminator; nullopt when the terminator is not
// inside the record. `nameSize` receives the stored size with the terminator.
std::optional<std::u16string> StoredNameText(const NvarRecord* record, std::uint64_t& nameSize) {
  const StoredName stored(record);
  const INTN length = stored.Length();
  // nameSize is left untouched on this path, so callers set it to 0 beforehand.
  if (length < 0) return std::nullopt;
  std::u16string name;
  for (INTN i = 0; i < length; ++i) name.push_back(stored.At(static_cast<UINTN>(i)));
  nameSize = stored.SizeWithTerminator(static_cast<UINTN>(length));
  return name;
}

// The trailer is the last extSize bytes of the record: with Size 100 and extSize 12 it starts at
// byte 88. Its first byte holds the flags.
std::optional<TrailerFacts> ReadTrailer(const NvarRecord* record) {
  if ((record->Flags & NVAR_EXT_TRAILER) == 0) return std::nullopt;
  const std::uint16_t extSize = RecordTrailerSize(record);
  if (extSize == 0) return std::nullopt;
  const std::uint8_t* trailer = RecordBytes(record) + record->Size - extSize;
  TrailerFacts t;
  t.ExtFlags = trailer[0];
  t.ExtSize = extSize;
  // The stamp takes trailer bytes 1 to 8 and the digest bytes 9 to 40. Each has its own size test,
  // so a trailer long enough for the stamp alone still yields the stamp.
  if ((record->Flags & NVAR_AUTH_WRITE) != 0 && extSize >= NVAR_AUTH_UPDATE_EXT_SIZE) {
    t.AuthStamp = ReadLe64(trailer + 1);
  }
  if ((record->Flags & NVAR_AUTH_WRITE) != 0 && extSize >= NVAR_AUTH_HEAD_EXT_SIZE) {
    t.AuthDigest = std::vector<std::uint8_t>(trailer + 9, trailer + 9 + 32);
  }
  t.Checksummed = (t.ExtFlags & NVAR_EXT_CHECKSUM) != 0;
  // Computed even when the record carries no checksum; the value means something only together
  // with Checksummed, and 0 then means that it holds.
  t.Checksum = RecordChecksum(record);
  return t;
}

// Identity and own data of a valid record.
void DescribeValidRecord(NvarRecord* record, const VariableStore& store, RecordFacts& facts) {
  facts.Trailer = ReadTrailer(record);
  const std::uint64_t trailer = RecordTrailerSize(record);
  // An update record has no GUID or name of its own, so its data begins right after the header.
  if (!IsHeadRecord(record)) {
    facts.Kind = RecordKind::Update;
    facts.DataSize = record->Size - NVAR_HEADER_SIZE - trailer;
    return;
  }
  facts.Kind = (record->Flags & NVAR_VALID) != 0 ? RecordKind::Active : RecordKind::Deleted;
  facts.UcsName = (record->Flags & NVAR_ASCII_NAME) == 0;
  if ((record->Flags & NVAR_INLINE_GUID) == 0)
    facts.GuidIndex = RecordBytes(record)[NVAR_HEADER_SIZE];
  // With no GUID to be had, facts.Guid stays empty and the record is still described.
  if (const UINT8* guid = RecordGuid(record, &store)) {
    EFI_GUID copy;
    std::memcpy(&copy, guid, sizeof(copy));  // records are not aligned
    facts.Guid = copy;
  }
  std::uint64_t nameSize = 0;
  facts.Name = StoredNameText(record, nameSize);
  const std::uint64_t dataStart = RecordNameOffset(record) + nameSize;
  // The test keeps the unsigned subtraction from wrapping: with Size 40, dataStart 30 and a
  // trailer of 12, 42 exceeds 40 and DataSize stays unset.
  if (facts.Name && dataStart + trailer <= record->Size) {
    facts.DataSize = record->Size - dataStart - trailer;
  }
}

// Follows a head record's chain as FindCurrentRecord does, keeping every step
// and, when a link ends the chain, where it points and why it ends there.
ChainFacts ReadChain(const host::ImageStoreSet& image, const VariableStore& store, NvarRecord* head,
                     const RecordFacts& headFacts) {
  ChainFacts chain;
  chain.Head = image.OffsetOf(head);
  chain.Deleted = headFacts.Kind == RecordKind::Deleted;
  chain.Name = headFacts.Name;
  chain.Guid = headFacts.Guid;
  NvarRecord* r = head;
  for (NvarRecord* next = head; next != nullptr; next = NextChainRecord(head, r, &store)) {
    r = next;
    chain.Records.push_back(image.OffsetOf(r));
  }
  if (const std::uint32_t next = RecordNext(r); next != NVAR_NEXT_NONE) {
    const std::uint64_t target = static_cast<std::uint64_t>(RecordBytes(r) - store.Base) + next;
    chain.DeadLink = image.OffsetOf(store.Base) + target;
    chain.DeadLinkToOtherVariable =
        target < store.Size && IsValidRecord(RecordAt(store, target), &store);
  }
  if (NvarRecord* current = FindCurrentRecord(head, &store))
    chain.Current = image.OffsetOf(current);
  std::uint64_t nameSize = 0;
  if (StoredNameText(head, nameSize)) {
    UINTN size = 0;
    if (GetRecordData(head, nameSize, &store, &size) != nullptr) chain.PresentDataSize = size;
  }
  return chain;
}

// An empty range counts as erased.
bool AllErased(const std::uint8_t* from, const std::uint8_t* to) {
  for (const std::uint8_t* p = from; p < to; ++p) {
    if (*p != 0xFF) return false;
  }
  return true;
}

// Why a walk that reached FreeStart ended there. A store whose first record is
// not valid was opened as empty, with FreeStart at that record.
std::string ReachedFreeStart(const VariableStore& store, std::uint64_t at) {
  // The walk is still at HeaderSize only if it stepped over no record at all.
  const bool firstRecord = at == store.HeaderSize;
  // Clamped so that the check of the first header stays within a store too short to hold one.
  const std::uint64_t headerEnd = std::min<std::uint64_t>(store.Size, at + NVAR_HEADER_SIZE);
  if (firstRecord && !AllErased(store.Base + at, store.Base + headerEnd)) {
    return "FreeStart: the first record is not valid, so the store reads as empty";
  }
  return "FreeStart";
}

// Walks the records in physical order the way NextValidRecord does, but keeps
// the invalid records it steps over. Returns the store offset where it stopped.
std::uint64_t WalkRecords(const host::ImageStoreSet& image, const VariableStore& store,
                          StoreFacts& facts) {
  const std::uint64_t freeStart = static_cast<std::uint64_t>(store.FreeStart - store.Base);
  std::uint64_t at = store.HeaderSize;
  for (;;) {
    // Tested before any field is read, since bytes from FreeStart on are not records.
    if (at >= freeStart) {
      facts.EndReason = ReachedFreeStart(store, at);
      return at;
    }
    if (store.Size - at < NVAR_HEADER_SIZE) {
      facts.EndReason = "no room for a record header";
      return at;
    }
    NvarRecord* record = RecordAt(store, at);
    RecordFacts r;
    r.Offset = image.OffsetOf(record);
    r.Size = record->Size;
    r.Signature = record->Signature;
    r.Flags = record->Flags;
    if (RecordNext(record) != NVAR_NEXT_NONE) r.Next = RecordNext(record);
    // Valid records are described in full, and their own Size leads to the next one.
    if (IsValidRecord(record, &store)) {
      DescribeValidRecord(record, store, r);
      facts.Records.push_back(std::move(r));
      at += record->Size;
      continue;
    }
    // Stepped over only with a plausible Size; erased space reads as 0xFFFF.
    if (record->Size < NVAR_MIN_SIZE || record->Size > NVAR_MAX_SIZE ||
        record->Size > freeStart - at) {
      // The record that stops the walk is not added to Records; only its offset is returned. With
      // FreeStart at 0x800 and a record at 0x7C0, 0x40 bytes remain, so a Size of 0x50 ends the
      // walk here.
      facts.EndReason = AllErased(store.Base + at, store.Base + at + NVAR_HEADER_SIZE)
                            ? "erased space"
                            : "a record whose Size cannot be stepped over";
      return at;
    }
    r.Kind = RecordKind::Invalid;
    r.InvalidReason = FaultText(FindRecordFault(record, &store));
    facts.Records.push_back(std::move(r));
    at += record->Size;
  }
}

void ReadGuidTable(const VariableStore& store, const host::ImageStoreSet& image,
                   StoreFacts& facts) {
  // The driver derives the count from the records; a read-only store was never
  // scanned, so scan a copy of its descriptor.
  VariableStore scanned = store;
  // The scan updates the copy alone, so the GuidCount reported from the store itself may differ
  // from GuidEntriesInUse.
  FinishStoreScan(&scanned);
  facts.GuidEntriesInUse = scanned.GuidCount;
  for (int i = 0; i < facts.GuidEntriesInUse; ++i) {
    // The table grows downwards: entry 0 is at GuidTableTop and entry 3 lies three entry sizes
    // below it.
    const std::uint64_t below = GUID_TABLE_ENTRY_SIZE * static_cast<std::uint64_t>(i);
    // An entry that would start before the store's base ends the listing, which can then be
    // shorter than GuidEntriesInUse.
    if (static_cast<std::uint64_t>(store.GuidTableTop - store.Base) < below) break;
    GuidEntryFacts entry;
    entry.Index = i;
    const std::uint8_t* at = store.GuidTableTop - below;
    entry.Offset = image.OffsetOf(at);
    std::memcpy(&entry.Guid, at, sizeof(EFI_GUID));
    for (const RecordFacts& r : facts.Records) {
      // Deleted records count as users too. Update records and inline GUIDs have no index and do
      // not count.
      if (r.Kind != RecordKind::Invalid && r.GuidIndex && *r.GuidIndex == i) ++entry.Users;
    }
    facts.GuidTable.push_back(entry);
  }
}

}  // namespace

StoreFacts ReadStoreFacts(const host::ImageStoreSet& image, const VariableStore& store) {
  StoreFacts facts;
  facts.Name = image.StoreName(&store);
  facts.Flags = store.Flags;
  facts.BaseOffset = image.OffsetOf(store.Base);
  facts.Size = store.Size;
  facts.HeaderSize = store.HeaderSize;
  facts.FirstRecord = image.OffsetOf(store.FirstRecord);
  facts.FreeStart = image.OffsetOf(store.FreeStart);
  facts.GuidCount = store.GuidCount;
  facts.LastRecordSize = store.LastRecordSize;

  // Must run before the GUID table and chain passes, which both read facts.Records.
  const std::uint64_t end = WalkRecords(image, store, facts);
  facts.RecordsEnd = image.OffsetOf(store.Base) + end;
  ReadGuidTable(store, image, facts);

  // Free space lies between the end of the records and the lowest table entry. If an entry takes
  // 16 bytes, a store of 0x10000 bytes with 4 entries in use has its table bottom at 0xFFC0.
  const std::uint64_t tableBottom =
      store.Size - GUID_TABLE_ENTRY_SIZE * static_cast<std::uint64_t>(facts.GuidEntriesInUse);
  if (tableBottom > end) {
    facts.FreeBytes = tableBottom - end;
    facts.FreeErased = AllErased(store.Base + end, store.Base + tableBottom);
  }

  // Maps offsets to indexes so that the chain pass can find the record behind each link.
  std::map<std::uint64_t, std::size_t> byOffset;
  for (std::size_t i = 0; i < facts.Records.size(); ++i) byOffset[facts.Records[i].Offset] = i;
  for (const RecordFacts& r : facts.Records) {
    if (r.Kind != RecordKind::Active && r.Kind != RecordKind::Deleted) continue;
    // Record offsets count from the image, so the base is taken off again before addressing the
    // store.
    NvarRecord* head = RecordAt(store, r.Offset - facts.BaseOffset);
    facts.Chains.push_back(ReadChain(image, store, head, r));
  }
  for (const ChainFacts& chain : facts.Chains) {
    for (std::uint64_t offset : chain.Records) {
      auto found = byOffset.find(offset);
      // A chain can reach a valid record that the physical walk did not list, for instance one
      // beyond the point where the walk stopped.
      if (found == byOffset.end()) continue;
      RecordFacts& member = facts.Records[found->second];
      // The first chain to reach a record stays its ChainHead, while a later chain can still mark
      // it current.
      if (!member.ChainHead) member.ChainHead = chain.Head;
      if (chain.Current && *chain.Current == offset) member.Current = true;
    }
  }
  return facts;
}

}  // namespace nvramctl
