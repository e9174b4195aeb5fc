// Appending records to a store and changing records in place, in an order that
// leaves the store readable whatever byte a write stops at: a record is
// programmed with an erased signature, its body follows, the signature comes
// last, and only then is the older record of its chain linked to it.
#pragma once

#include "store/variable_store.h"

inline constexpr UINT32 VARIABLE_AUTH_ATTRIBUTES = 0x30;  // the two authenticated-write bits
inline constexpr UINT32 AUTH_STAMP_SIZE = 8;
inline constexpr UINT32 AUTH_DIGEST_SIZE = 32;

// What a writer needs to know of an existing authenticated variable.
struct VariableAuthInfo {
  UINT8 Attributes;  // EFI_VARIABLE_NON_VOLATILE and the authenticated-write bits 0x30
  UINT8 AuthStamp[AUTH_STAMP_SIZE];
  UINT8 AuthDigest[AUTH_DIGEST_SIZE];
};
static_assert(sizeof(VariableAuthInfo) == 41);

// Appends a head record. `sourceRecord` (optional) is a record being copied,
// whose GUID form carries over; `authInfo` is used with the authenticated-write
// attributes; `prefix` is written ahead of `data` with EFI_VARIABLE_APPEND_WRITE.
//   EFI_UNSUPPORTED       the store is read-only
//   EFI_OUT_OF_RESOURCES  the record does not fit, or exceeds 0xFFFE bytes; nothing written
//   EFI_DEVICE_ERROR      a write failed; the write position has been repaired
[[nodiscard]] EFI_STATUS WriteHeadRecord(const CHAR16* name, const EFI_GUID* guid,
                                         UINT32 attributes, UINTN dataSize, const void* data,
                                         VariableStore* store, const NvarRecord* sourceRecord,
                                         const VariableAuthInfo* authInfo, const void* prefix,
                                         UINTN prefixSize);

// Whether an update record may follow `head` under these SetVariable attributes:
// runtime access, non-volatility (the store's), hardware error record and
// authenticated write all as the variable has them.
bool UpdateKeepsAttributes(const NvarRecord* head, const VariableStore* store, UINT32 attributes);

// Appends an update record holding the new value and links it from
// `chainRecord`, the chain's current record. With APPEND_WRITE the record holds
// the old value followed by `data`.
//   EFI_INVALID_PARAMETER  the attributes differ from the variable's
//   EFI_ABORTED            the current data cannot be located
//   EFI_SUCCESS            also when the value is unchanged: nothing written
//   EFI_OUT_OF_RESOURCES, EFI_DEVICE_ERROR  as WriteHeadRecord
[[nodiscard]] EFI_STATUS WriteUpdateRecord(NvarRecord* head, UINTN nameSize, UINT32 attributes,
                                           UINTN dataSize, const void* data,
                                           NvarRecord* chainRecord,
                                           const VariableAuthInfo* authInfo,
                                           VariableStore* store, const StoreAccessOps* ops);

// Clears NVAR_VALID of an active head record.
//   EFI_UNSUPPORTED   the store is read-only
//   EFI_DEVICE_ERROR  the write failed; the record may or may not be deleted
[[nodiscard]] EFI_STATUS DeleteRecord(NvarRecord* head, VariableStore* store);

// Repairs FreeStart and LastRecordSize after a failed append that programmed up
// to `reached` (an address) of a record of `total` bytes at FreeStart.
// `chainStart` is where the new record's chain is followed from.
void RecoverFailedWrite(VariableStore* store, const UINT8* reached, UINTN total,
                        NvarRecord* chainStart);

// Fills a zeroed VariableAuthInfo from the variable's records.
void GetVariableAuthInfo(NvarRecord* head, const VariableStore* store, VariableAuthInfo* info);

// Copies the present value of (name, guid) from `source` into `target` as one
// head record; uses one scratch slot.
//   EFI_ALREADY_STARTED   the target already holds the variable
//   EFI_OUT_OF_RESOURCES  no scratch slot
//   otherwise the read's or WriteHeadRecord's status
[[nodiscard]] EFI_STATUS CopyVariable(const CHAR16* name, const EFI_GUID* guid,
                                      const VariableStore* source, VariableStore* target);

// A table of {name, GUID} ended by a null name; the name "*" stands for every
// name under its GUID.
struct VariableListEntry {
  const CHAR16* Name;
  EFI_GUID Guid;
};

bool MatchVariableList(const VariableListEntry* table, const CHAR16* name, const EFI_GUID* guid);
