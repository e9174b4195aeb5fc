// Appending a head record to a store, in an order that leaves the store
// readable whatever byte a write stops at: the record is programmed with an
// erased signature, its body follows and the signature comes last.
#pragma once

#include "store/variable_auth_info.h"

// Appends a head record. `sourceRecord` (optional) is a record being copied,
// whose GUID form carries over; `authInfo` is used with the authenticated-write
// attributes; `prefix` is written ahead of `data` with EFI_VARIABLE_APPEND_WRITE.
//   EFI_UNSUPPORTED       the store is read-only
//   EFI_OUT_OF_RESOURCES  the record does not fit, exceeds 0xFFFE bytes, or would be
//                         programmed over bytes that are not erased; nothing written
//   EFI_DEVICE_ERROR      a write failed; the write position has been repaired
[[nodiscard]] EFI_STATUS WriteHeadRecord(const CHAR16* name, const EFI_GUID* guid,
                                         UINT32 attributes, UINTN dataSize, const void* data,
                                         VariableStore* store, const NvarRecord* sourceRecord,
                                         const VariableAuthInfo* authInfo, const void* prefix,
                                         UINTN prefixSize);

// The size of the head record WriteHeadRecord would write for (name, guid)
// with a value of `valueSize` bytes (prefix and data together), room aside;
// `sourceRecord` as for WriteHeadRecord. Above NVAR_MAX_SIZE when no record
// can hold the value: such a value can be neither written nor copied.
[[nodiscard]] UINT64 HeadRecordSize(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                                    UINT64 valueSize, const VariableStore* store,
                                    const NvarRecord* sourceRecord);

// What a head record holds besides its name and value: header, GUID (inline
// or an index byte) and, for an authenticated variable, the trailer.
[[nodiscard]] inline constexpr UINTN HeadRecordOverhead(bool inlineGuid, bool authenticated) {
  return NVAR_HEADER_SIZE + (inlineGuid ? sizeof(EFI_GUID) : 1) +
         (authenticated ? NVAR_AUTH_HEAD_EXT_SIZE : 0);
}

// Whether a head record with a GUID the table lacks carries it inline: the
// table is full.
[[nodiscard]] bool NewGuidGoesInline(const VariableStore* store);
