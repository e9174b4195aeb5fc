// The descriptor of one store image. Its walks, lookups and enumeration have
// headers of their own (record_walk.h, variable_lookup.h, store_enumeration.h).
//
// Store image: records from Base + HeaderSize, packed back to back, then erased
// space; the GUID table fills the image from its top end downwards (entry i is
// the 16 bytes at Base + Size - 16 * (i + 1)).
#pragma once

#include "store/nvar_record.h"

#include "store/store_access_ops.h"

inline constexpr UINT8 STORE_NON_VOLATILE = 0x01;   // variables are EFI_VARIABLE_NON_VOLATILE
inline constexpr UINT8 STORE_DEFAULTS = 0x02;       // read-only fallback, never written
inline constexpr UINT8 STORE_CHECK_EARLIER = 0x04;  // an earlier store may hold the same variables

inline constexpr UINT32 GUID_TABLE_ENTRY_SIZE = 16;
inline constexpr UINT32 MAX_GUID_INDEX = 255;

// The non-SMM driver keeps its descriptors in this same layout.
struct VariableStore {
  UINT8* Base;                // first byte of the image
  UINT64 Size;                // image size in bytes
  UINT8* GuidTableTop;        // GUID table entry 0: Base + Size - 16
  UINT8* FreeStart;           // first byte after the last record; bound of every validity test
  NvarRecord* FirstRecord;    // Base + HeaderSize, moved to the first active record on open
  INT16 GuidCount;            // GUID table entries in use (signed, compared signed)
  UINT16 LastRecordSize;      // size of the record that ends at FreeStart; 0 after a skipped write
  NvarRecord* EnumCursor;     // record returned by the last enumeration step here; null none
  UINT8 Flags;                // STORE_... bits
  UINT32 HeaderSize;          // offset of the first record from Base
  const StoreAccessOps* Ops;  // null for a read-only store
};
static_assert(sizeof(VariableStore) == 72);
static_assert(offsetof(VariableStore, Base) == 0x00);
static_assert(offsetof(VariableStore, Size) == 0x08);
static_assert(offsetof(VariableStore, GuidTableTop) == 0x10);
static_assert(offsetof(VariableStore, FreeStart) == 0x18);
static_assert(offsetof(VariableStore, FirstRecord) == 0x20);
static_assert(offsetof(VariableStore, GuidCount) == 0x28);
static_assert(offsetof(VariableStore, LastRecordSize) == 0x2A);
static_assert(offsetof(VariableStore, EnumCursor) == 0x30);
static_assert(offsetof(VariableStore, Flags) == 0x38);
static_assert(offsetof(VariableStore, HeaderSize) == 0x3C);
static_assert(offsetof(VariableStore, Ops) == 0x40);
