// The index a store copy keeps while it fills its target, so that every
// "does the target hold it already?" and every "where is it in the source?"
// is answered without a walk of either store.
#pragma once

#include "store/variable_store.h"

// One variable (name and GUID) the copy has met. A copy with a lookup by name
// and a walk of the target for every variable would answer the same way: the
// source occurrence is the first active head record of the variable in the
// source, and the target holds the variable when its first active head record
// there has a value that can be read.
class CopyIndexEntry {
 public:
  // The source's first head record of the variable, or null when the source has none.
  NvarRecord* SourceRecord(const VariableStore* source) const;
  // Whether the target holds the variable.
  bool InTarget() const { return (bits_ & kInTarget) != 0; }
  // After the variable was copied into the target. A variable whose first
  // occurrence in the target cannot be read stays absent: a later copy does
  // not come before that occurrence.
  void MarkCopied() {
    if ((bits_ & kUnreadable) == 0) bits_ |= kInTarget;
  }

 private:
  friend class CopyIndex;
  static constexpr UINT32 kOffsetMask = 0x1FFFFFFF;  // offset of the record from its image's Base
  static constexpr UINT32 kInSource = 0x20000000;     // the record lies in the source, else the target
  static constexpr UINT32 kInTarget = 0x40000000;
  static constexpr UINT32 kUnreadable = 0x80000000;   // first occurrence in the target cannot be read
  static constexpr UINT32 kEmpty = 0xFFFFFFFF;        // kInTarget with kUnreadable: no entry
  UINT32 bits_;
};
static_assert(sizeof(CopyIndexEntry) == 4);

// An open-addressing table on one scratch slot, sized for every head record the
// two stores can hold, so it never fills.
class CopyIndex {
 public:
  // Takes a scratch slot and enters the target's variables. A null target:
  // an index of the source alone, for a walk that writes nothing.
  //   EFI_OUT_OF_RESOURCES  no free slot, or a store too large for the index
  [[nodiscard]] EFI_STATUS Open(const VariableStore* source, const VariableStore* target);
  // Gives the slot back.
  void Close();

  // Enters `record`, an active head record of the source met in record order,
  // and returns its variable's entry; `nameLength` receives
  // StoredName(record).Length(), found in the same pass over the name. Null for
  // a record that no name lookup can find (its name is not terminated inside
  // it, or its GUID lies outside the image).
  CopyIndexEntry* MeetSourceRecord(const NvarRecord* record, INTN* nameLength);

  // The entry of (name, guid), or null when neither store holds the variable.
  CopyIndexEntry* Find(const CHAR16* name, const EFI_GUID* guid) const;

 private:
  const VariableStore* StoreOf(CopyIndexEntry entry) const;
  NvarRecord* RecordOf(CopyIndexEntry entry) const;
  CopyIndexEntry* Slot(UINT32 hash) const;
  CopyIndexEntry* Next(CopyIndexEntry* slot) const;
  // The entry holding the variable of `record` (in `store`; `nameHash` the
  // hash of its name's characters), or the empty slot where it belongs.
  CopyIndexEntry* Locate(const NvarRecord* record, UINT32 nameHash, const UINT8* guid,
                         const VariableStore* store) const;
  void EnterTarget();

  const VariableStore* source_ = nullptr;
  const VariableStore* target_ = nullptr;
  CopyIndexEntry* entries_ = nullptr;
  UINT32 capacity_ = 0;
};
