// The NVAR record: the unit every variable store is made of.
//
// A record is a 10-byte header followed, for a head record, by the vendor GUID
// (inline, or a one-byte index into the store's GUID table) and the name, then
// the data and an optional extension trailer. Records are packed back to back
// with no alignment. Every state change after a record is written clears bits
// only, so that a record can live on NOR flash.
#pragma once

#include "base/little_endian.h"
#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

struct VariableStore;

inline constexpr UINT32 NVAR_SIGNATURE = 0x5241564E;  // bytes 4E 56 41 52, "NVAR"

// Flags byte. 0xFF (erased) means the record has not been written.
inline constexpr UINT8 NVAR_RUNTIME = 0x01;          // EFI_VARIABLE_RUNTIME_ACCESS
inline constexpr UINT8 NVAR_ASCII_NAME = 0x02;       // name stored one byte per character
inline constexpr UINT8 NVAR_INLINE_GUID = 0x04;      // 16-byte GUID in the record, else an index
inline constexpr UINT8 NVAR_DATA_ONLY = 0x08;        // update record: header then data
inline constexpr UINT8 NVAR_EXT_TRAILER = 0x10;      // record ends with an extension trailer
inline constexpr UINT8 NVAR_HW_ERROR_RECORD = 0x20;  // EFI_VARIABLE_HARDWARE_ERROR_RECORD
inline constexpr UINT8 NVAR_AUTH_WRITE = 0x40;       // auth attribute bits are in ExtFlags
inline constexpr UINT8 NVAR_VALID = 0x80;            // live; cleared to delete the variable
inline constexpr UINT8 NVAR_FLAGS_ERASED = 0xFF;

// ExtFlags, the first byte of the extension trailer.
inline constexpr UINT8 NVAR_EXT_CHECKSUM = 0x01;  // the record must pass the checksum test
inline constexpr UINT8 NVAR_EXT_AUTH_BITS = 0x30;  // EFI_VARIABLE_(TIME_BASED_)AUTHENTICATED_WRITE_ACCESS

inline constexpr UINT32 NVAR_NEXT_NONE = 0xFFFFFF;  // erased link: no newer record
inline constexpr UINT32 NVAR_HEADER_SIZE = 10;
inline constexpr UINT32 NVAR_MIN_SIZE = 11;
inline constexpr UINT32 NVAR_MAX_SIZE = 0xFFFE;
inline constexpr UINT32 NVAR_INLINE_GUID_NAME_OFFSET = 26;  // header + 16-byte GUID
inline constexpr UINT32 NVAR_INDEX_NAME_OFFSET = 11;        // header + 1-byte GuidIndex
inline constexpr UINT32 NVAR_EXT_MIN_SIZE = 3;              // ExtFlags + ExtSize

// Trailers this system writes for authenticated variables.
inline constexpr UINT16 NVAR_AUTH_HEAD_EXT_SIZE = 43;    // ExtFlags, AuthStamp, AuthDigest, ExtSize
inline constexpr UINT16 NVAR_AUTH_UPDATE_EXT_SIZE = 11;  // ExtFlags, AuthStamp, ExtSize

#pragma pack(push, 1)
struct NvarRecord {
  UINT32 Signature;  // NVAR_SIGNATURE once complete; 0xFFFFFFFF while being written
  UINT16 Size;       // whole record, 11..0xFFFE
  UINT8 Next[3];     // 24-bit forward offset to the newer record of the chain; 0xFFFFFF none
  UINT8 Flags;       // NVAR_... bits; 0xFF erased
};
#pragma pack(pop)
static_assert(sizeof(NvarRecord) == NVAR_HEADER_SIZE);
static_assert(offsetof(NvarRecord, Size) == 4);
static_assert(offsetof(NvarRecord, Next) == 6);
static_assert(offsetof(NvarRecord, Flags) == 9);

// --- Field access (no validity checks: callers hold a valid record) ---

inline UINT8* RecordBytes(NvarRecord* record) { return reinterpret_cast<UINT8*>(record); }
inline const UINT8* RecordBytes(const NvarRecord* record) {
  return reinterpret_cast<const UINT8*>(record);
}

inline UINT32 RecordNext(const NvarRecord* record) { return ReadLe24(record->Next); }

inline bool IsHeadRecord(const NvarRecord* record) { return (record->Flags & NVAR_DATA_ONLY) == 0; }

inline UINT32 RecordNameOffset(const NvarRecord* record) {
  return (record->Flags & NVAR_INLINE_GUID) != 0 ? NVAR_INLINE_GUID_NAME_OFFSET
                                                  : NVAR_INDEX_NAME_OFFSET;
}

// ExtSize of the record's trailer, 0 when it has none. Reads inside the record only.
UINT16 RecordTrailerSize(const NvarRecord* record);

// --- Record operations; `store` is the store that holds the record ---

// Why a record is not valid: the first of the validity tests it fails, in the
// order they are made.
enum class RecordFault : UINT8 {
  None,               // valid
  OutsideImage,       // null, or the header does not lie inside the store image
  SignatureErased,    // 0xFFFFFFFF: the record's write stopped before its signature
  BadSignature,       // anything else but NVAR_SIGNATURE
  FlagsErased,        // Flags 0xFF
  SizeOutOfRange,     // Size outside NVAR_MIN_SIZE..NVAR_MAX_SIZE
  PastFreeStart,      // starts at or runs past FreeStart
  LinkInsideRecord,   // Next points before the record's own end
  TrailerDoesNotFit,  // ExtSize outside 3..Size-10
  ChecksumFails,      // a live record whose checksum does not hold
};

// RecordFault::None when the record is complete and lies wholly below the
// store's FreeStart, else the first test it fails.
[[nodiscard]] RecordFault FindRecordFault(const NvarRecord* record, const VariableStore* store);

// True when the record is complete and lies wholly below the store's FreeStart
// (FindRecordFault gives None). A record whose trailer claims a size outside
// 3..Size-10 is invalid.
bool IsValidRecord(const NvarRecord* record, const VariableStore* store);

// 0 when the record's checksum holds or it carries none.
UINT8 RecordChecksum(const NvarRecord* record);

// The record after `record`, a valid record of the chain that starts at
// `head`, or null when the chain ends at `record`. A link continues the chain
// only into a valid record (so one after `record` and wholly below FreeStart)
// of the same variable: an update record, which names no variable and is
// reached only through a chain, or a head record of the same variable as
// `head` (IsSameVariable: name, its encoding and GUID; none, when `head` is
// itself an update record). Any other link ends the chain, as a torn one
// does: a variable never reads another's record.
NvarRecord* NextChainRecord(const NvarRecord* head, const NvarRecord* record,
                            const VariableStore* store);

// The chain's current record: the last one reached from `head` by
// NextChainRecord. Null when `head` itself is not valid.
NvarRecord* FindCurrentRecord(NvarRecord* head, const VariableStore* store);
// FindCurrentRecord from `from`, a record of the chain of `head` reached
// before: the walk resumes there instead of at the head. Null when `from` is
// no longer valid.
NvarRecord* FindCurrentRecordFrom(const NvarRecord* head, NvarRecord* from,
                                  const VariableStore* store);

// Present data of the chain through `record`, its head record or the current
// record a walk from the head found; `nameSize` is the head record's name
// size. Null when no valid record is reached or the data cannot be located.
UINT8* GetRecordData(NvarRecord* record, UINTN nameSize, const VariableStore* store,
                     UINTN* dataSize);
// The data of `current`, a valid record itself, between its name (a head
// record's, `nameSize` bytes) and its trailer; null when they overlap.
inline UINT8* RecordDataOf(NvarRecord* current, UINTN nameSize, UINTN* dataSize) {
  UINTN offset = IsHeadRecord(current) ? RecordNameOffset(current) + nameSize : NVAR_HEADER_SIZE;
  UINTN trailer = (current->Flags & NVAR_EXT_TRAILER) != 0 ? RecordTrailerSize(current) : 0;
  // A name size that does not fit the current record leaves no data to locate.
  if (offset > current->Size || trailer > current->Size - offset) return nullptr;
  if (dataSize != nullptr) *dataSize = current->Size - trailer - offset;
  return RecordBytes(current) + offset;
}

// GetRecordData for `valid`, a record a walk has found valid in a store that
// nothing has written since: a record without a link is its own current
// record and is not tested again.
inline UINT8* GetValidRecordData(NvarRecord* valid, UINTN nameSize, const VariableStore* store,
                                 UINTN* dataSize) {
  if (RecordNext(valid) != NVAR_NEXT_NONE) return GetRecordData(valid, nameSize, store, dataSize);
  return RecordDataOf(valid, nameSize, dataSize);
}
