// Validity, checksum and chain following of NVAR records.
#include "store/nvar_record.h"

#include "base/base_memory.h"
#include "base/little_endian.h"
#include "store/record_walk.h"
#include "store/variable_store.h"

namespace {

// The 10 header bytes lie inside the store image, so they can be read at all.
bool HeaderInsideImage(const NvarRecord* record, const VariableStore* store) {
  UINTN at = AddressOf(record);
  UINTN base = AddressOf(store->Base);
  return record != nullptr && at >= base && store->Size >= NVAR_HEADER_SIZE &&
         at - base <= store->Size - NVAR_HEADER_SIZE;
}

// A trailer must hold at least ExtFlags and ExtSize and leave the header intact.
bool TrailerFits(const NvarRecord* record) {
  if ((record->Flags & NVAR_EXT_TRAILER) == 0) return true;
  UINT16 extSize = ReadLe16(RecordBytes(record) + record->Size - 2);
  return extSize >= NVAR_EXT_MIN_SIZE && extSize <= record->Size - NVAR_HEADER_SIZE;
}

bool HasChecksum(const NvarRecord* record) {
  if ((record->Flags & NVAR_EXT_TRAILER) == 0) return false;
  UINT16 extSize = RecordTrailerSize(record);
  if (extSize == 0) return false;
  return (RecordBytes(record)[record->Size - extSize] & NVAR_EXT_CHECKSUM) != 0;
}

}  // namespace

UINT16 RecordTrailerSize(const NvarRecord* record) {
  if ((record->Flags & NVAR_EXT_TRAILER) == 0 || record->Size < NVAR_MIN_SIZE) return 0;
  if (!TrailerFits(record)) return 0;
  return ReadLe16(RecordBytes(record) + record->Size - 2);
}

namespace {

// The validity tests, once. Inlined into both entry points: in IsValidRecord,
// which every walk calls on every record, each fault folds into a plain false
// and the code stays that of a bool test.
inline RecordFault FirstFault(const NvarRecord* record, const VariableStore* store) {
  if (!HeaderInsideImage(record, store)) return RecordFault::OutsideImage;
  if (record->Signature != NVAR_SIGNATURE) {
    return record->Signature == 0xFFFFFFFF ? RecordFault::SignatureErased
                                           : RecordFault::BadSignature;
  }
  if (record->Flags == NVAR_FLAGS_ERASED) return RecordFault::FlagsErased;
  if (record->Size < NVAR_MIN_SIZE || record->Size > NVAR_MAX_SIZE) {
    return RecordFault::SizeOutOfRange;
  }
  // Signed room left below FreeStart: a record at or above it is invalid.
  INTN room = static_cast<INTN>(AddressOf(store->FreeStart) - AddressOf(record));
  if (room < static_cast<INTN>(record->Size)) return RecordFault::PastFreeStart;
  // A link must point past the record's own end. A link beyond FreeStart is
  // what a power cut leaves when it tears the programming of the link: the
  // record stays valid and its chain simply ends here (FindCurrentRecord finds
  // no record there), so the variable keeps its previous value.
  UINT32 next = RecordNext(record);
  if (next != NVAR_NEXT_NONE && next < record->Size) return RecordFault::LinkInsideRecord;
  if (!TrailerFits(record)) return RecordFault::TrailerDoesNotFit;
  // Clearing NVAR_VALID changes the sum, so a deleted record's checksum is not tested.
  if ((record->Flags & NVAR_VALID) != 0 && RecordChecksum(record) != 0) {
    return RecordFault::ChecksumFails;
  }
  return RecordFault::None;
}

}  // namespace

RecordFault FindRecordFault(const NvarRecord* record, const VariableStore* store) {
  return FirstFault(record, store);
}

bool IsValidRecord(const NvarRecord* record, const VariableStore* store) {
  return FirstFault(record, store) == RecordFault::None;
}

UINT8 RecordChecksum(const NvarRecord* record) {
  if (!HasChecksum(record)) return 0;
  const UINT8* bytes = RecordBytes(record);
  UINT8 sum = 0;
  for (UINT32 i = NVAR_HEADER_SIZE; i < record->Size; ++i) sum = static_cast<UINT8>(sum + bytes[i]);
  sum = static_cast<UINT8>(sum + bytes[4] + bytes[5] + record->Flags);
  return static_cast<UINT8>(0 - sum);
}

NvarRecord* NextChainRecord(const NvarRecord* head, const NvarRecord* record,
                            const VariableStore* store) {
  const UINT32 next = RecordNext(record);
  const UINTN at = AddressOf(record);
  const UINTN freeStart = AddressOf(store->FreeStart);
  // Compared without forming the address: a torn link may name any offset.
  // Nothing valid lies at FreeStart or beyond it yet; what is written there
  // later belongs to whatever variable writes it.
  if (next == NVAR_NEXT_NONE || at >= freeStart || next >= freeStart - at) return nullptr;
  auto* candidate = reinterpret_cast<NvarRecord*>(at + next);
  if (!IsValidRecord(candidate, store)) return nullptr;
  if (!IsHeadRecord(candidate)) return candidate;
  // A head record continues only its own variable's chain, and with its name
  // in the same encoding: the data after it then starts where the head's
  // name size says.
  if (!IsHeadRecord(head) || !IsSameVariable(head, store, candidate, store)) return nullptr;
  return candidate;
}

NvarRecord* FindCurrentRecordFrom(const NvarRecord* head, NvarRecord* from,
                                  const VariableStore* store) {
  if (!IsValidRecord(from, store)) return nullptr;
  NvarRecord* current = from;
  // Each step moves forward by at least the record's size and stays below
  // FreeStart, so the walk ends; it visits each record of the chain once.
  for (NvarRecord* next = NextChainRecord(head, current, store); next != nullptr;
       next = NextChainRecord(head, current, store)) {
    current = next;
  }
  return current;
}

NvarRecord* FindCurrentRecord(NvarRecord* head, const VariableStore* store) {
  return FindCurrentRecordFrom(head, head, store);
}

UINT8* GetRecordData(NvarRecord* record, UINTN nameSize, const VariableStore* store,
                     UINTN* dataSize) {
  NvarRecord* current = FindCurrentRecord(record, store);
  if (current == nullptr) return nullptr;
  return RecordDataOf(current, nameSize, dataSize);
}
