// The descriptor of one store image, and the walks and lookups over it.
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

// --- Image and descriptor ---

// Size of the firmware-volume header (with extended header, 8-aligned) at the
// start of a main-store image; 0 when the image is not a valid volume.
// `imageSize` bounds every read.
UINT32 GetStoreHeaderSize(const UINT8* image, UINT64 imageSize);

// Sets FirstRecord, GuidTableTop, FreeStart, GuidCount, LastRecordSize and
// EnumCursor from Base, Size and HeaderSize.
void InitStoreNavigation(VariableStore* store);

// Sets GuidCount, FreeStart and LastRecordSize from the records found, stepping
// over one partly written record after the last valid one.
void FinishStoreScan(VariableStore* store);

// Describes, in `out`, the store image held as the present value of variable
// (`name`, DefaultsVariableGuid) in `parent`. Returns `out`, or null.
VariableStore* OpenNestedStore(const CHAR16* name, const VariableStore* parent,
                               VariableStore* out);

// True when a valid record links beyond FreeStart. Such a torn link ends its
// chain at the older value, as it should, but it would be followed as soon as
// later records reach that offset: the store must be rewritten before that.
bool HasLinkBeyondFreeStart(const VariableStore* store);

// --- Walking records ---

NvarRecord* NextValidRecord(const NvarRecord* record, const VariableStore* store);
NvarRecord* NextActiveRecord(const NvarRecord* record, const VariableStore* store);
NvarRecord* FirstActiveRecord(const VariableStore* store);

// The next active record after `record`; with runtimeOnly, the next that also
// has NVAR_RUNTIME.
NvarRecord* NextVisibleRecord(const NvarRecord* record, const VariableStore* store,
                              bool runtimeOnly);

inline bool IsActiveRecord(const NvarRecord* record) {
  return (record->Flags & (NVAR_VALID | NVAR_DATA_ONLY)) == NVAR_VALID;
}

// True when two head records (each in its store) name the same variable: same
// name encoding, same non-volatile bit, same GUID, same stored name.
bool IsSameVariable(const NvarRecord* a, const VariableStore* storeA, const NvarRecord* b,
                    const VariableStore* storeB);

// --- Lookup ---

// The active head record of (`name`, `guid`) in `store`, or null.
NvarRecord* FindVariableInStore(const CHAR16* name, const EFI_GUID* guid, UINTN* nameSize,
                                const VariableStore* store);

// GetVariable against one store.
//   EFI_INVALID_PARAMETER  guid or dataSize null, or buffer null with *dataSize != 0
//   EFI_NOT_FOUND          no such variable
//   otherwise as ReadRecordData
[[nodiscard]] EFI_STATUS GetVariableFromStore(const CHAR16* name, const EFI_GUID* guid,
                                              UINT32* attributes, UINTN* dataSize, void* buffer,
                                              const VariableStore* store, NvarRecord** head);

// --- Enumeration within one store ---

// The active record after (`name`, `guid`), or the first one for an empty name.
//   EFI_INVALID_PARAMETER  guid null; the name is not in the store (or, with
//                          runtimeOnly, is there without NVAR_RUNTIME)
//   EFI_NOT_FOUND          nothing follows; the store's EnumCursor is cleared
[[nodiscard]] EFI_STATUS FindNextRecord(const CHAR16* name, const EFI_GUID* guid,
                                        VariableStore* store, bool runtimeOnly,
                                        NvarRecord** record);

// Copies the record's name (widened to UCS-2) and GUID out and sets EnumCursor.
// A record whose name is not terminated inside it is passed over.
//   EFI_INVALID_PARAMETER  a null argument
//   EFI_NOT_FOUND          no usable record from `record` on
//   EFI_BUFFER_TOO_SMALL   *nameSize too small; it receives the size needed
[[nodiscard]] EFI_STATUS CopyRecordName(NvarRecord* record, CHAR16* name, UINTN* nameSize,
                                        EFI_GUID* guid, VariableStore* store, bool runtimeOnly);

// GetNextVariableName against one store: no runtime filter, no cross-store checks.
[[nodiscard]] EFI_STATUS GetNextVariableInStore(UINTN* nameSize, CHAR16* name, EFI_GUID* guid,
                                                VariableStore* store);
