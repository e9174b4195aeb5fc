// One record write in progress: the ranges it programs through the store's
// Ops, stopping at the first failure, and how far into the record area
// programming was attempted (what a repair must look at).
#pragma once

#include "store/variable_store.h"

class RecordProgram {
 public:
  RecordProgram(const StoreAccessOps* ops, UINT8* recordStart)
      : ops_(ops), reached_(recordStart) {}

  // Programs a range inside the record area.
  bool Put(UINT8* at, const void* data, UINTN size) {
    if (!ok_ || size == 0) return ok_;
    if (AddressOf(at + size) > AddressOf(reached_)) reached_ = at + size;
    ok_ = ops_->WriteRange(ops_, at, size, data) != 0;
    return ok_;
  }

  // Programs a range outside the record area (a GUID table entry).
  bool PutOutside(UINT8* at, const void* data, UINTN size) {
    if (!ok_ || size == 0) return ok_;
    ok_ = ops_->WriteRange(ops_, at, size, data) != 0;
    return ok_;
  }

  void Fail() { ok_ = false; }
  bool Ok() const { return ok_; }
  const UINT8* Reached() const { return reached_; }

 private:
  static UINTN AddressOf(const void* p) { return reinterpret_cast<UINTN>(p); }

  const StoreAccessOps* ops_;
  UINT8* reached_;
  bool ok_ = true;
};

// Header of a record being written: erased signature and link.
inline NvarRecord UnsignedHeader(UINTN size, UINT8 flags) {
  NvarRecord header{};
  header.Signature = 0xFFFFFFFF;
  header.Size = static_cast<UINT16>(size);
  header.Next[0] = header.Next[1] = header.Next[2] = 0xFF;
  header.Flags = flags;
  return header;
}

// Room rule: after any write the records end at least 26 bytes below the lowest
// GUID table entry in use, room for one more header and one more GUID.
// RecordRoom is the most a record and `extra` (16 when it needs a new GUID
// table entry) may take together; negative when nothing fits.
inline INTN RecordRoom(const VariableStore* store) {
  const INTN limit = static_cast<INTN>(reinterpret_cast<UINTN>(store->GuidTableTop)) -
                     16 * static_cast<INTN>(store->GuidCount) - static_cast<INTN>(NVAR_HEADER_SIZE);
  return limit - static_cast<INTN>(reinterpret_cast<UINTN>(store->FreeStart));
}

inline bool RecordFits(const VariableStore* store, UINTN total, UINTN extra) {
  return static_cast<INTN>(total + extra) <= RecordRoom(store);
}

// Whether the bytes a record write would program are still erased: the record
// at FreeStart and, when it needs one, its new GUID table entry. Programming
// only clears bits, so a record written over anything else would hold neither
// the old bytes nor the new ones while the write reported success. A store
// whose free space is not erased (bytes programmed from outside, or left by
// an interrupted erase) must be reclaimed before it takes a record.
inline bool RecordAreaErased(const VariableStore* store, UINTN total, const UINT8* newGuidEntry) {
  for (UINTN i = 0; i < total; ++i) {
    if (store->FreeStart[i] != 0xFF) return false;
  }
  if (newGuidEntry == nullptr) return true;
  for (UINTN i = 0; i < sizeof(EFI_GUID); ++i) {
    if (newGuidEntry[i] != 0xFF) return false;
  }
  return true;
}
