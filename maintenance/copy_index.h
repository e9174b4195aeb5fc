// The index a store copy keeps while it fills its target, so that every
// "does the target hold it already?", every "where is it in the source?" and,
// for a filtered copy, every "does a defaults store hold it?" is answered
// without a walk of any store.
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
  NvarRecord* SourceRecord(const VariableStore* source) const {
    if ((bits_ & kImageMask) != kSourceImage << kImageShift) return nullptr;
    return reinterpret_cast<NvarRecord*>(source->Base + (bits_ & kOffsetMask));
  }
  // Whether the target holds the variable.
  bool InTarget() const { return (bits_ & kInTarget) != 0; }
  // After the variable was copied into the target. A variable whose first
  // occurrence in the target cannot be read stays absent: a later copy does
  // not come before that occurrence.
  void MarkCopied() {
    if ((bits_ & kUnreadable) == 0) bits_ |= kInTarget;
  }
  // Whether one of the stores entered by CopyIndex::EnterDefaults holds it.
  bool InDefaults() const { return (bits_ & kInDefaults) != 0; }

 private:
  friend class CopyIndex;
  static constexpr UINT32 kOffsetMask = 0x07FFFFFF;   // offset of the record from its image's Base
  static constexpr UINT32 kImageShift = 27;           // which image holds that record:
  static constexpr UINT32 kImageMask = 3u << kImageShift;
  static constexpr UINT32 kTargetImage = 0;           //   the target,
  static constexpr UINT32 kSourceImage = 1;           //   the source,
  static constexpr UINT32 kFirstDefaultsImage = 2;    //   one of two defaults stores
  static constexpr UINT32 kInDefaults = 0x20000000;
  static constexpr UINT32 kInTarget = 0x40000000;
  static constexpr UINT32 kUnreadable = 0x80000000;   // first occurrence in the target cannot be read
  static constexpr UINT32 kEmpty = 0xFFFFFFFF;        // kInTarget with kUnreadable: no entry
  UINT32 bits_;
};
static_assert(sizeof(CopyIndexEntry) == 4);

// An open-addressing table on one scratch slot, sized for every head record the
// stores can hold, so it never fills.
class CopyIndex {
 public:
  // Takes a scratch slot and enters the target's variables. A null target:
  // an index of the source alone, for a walk that writes nothing.
  // `spareBytes`: the used bytes of stores EnterDefaults may be given later;
  // room for their records is kept when the slot has it.
  //   EFI_OUT_OF_RESOURCES  no free slot, or a store too large for the index
  [[nodiscard]] EFI_STATUS Open(const VariableStore* source, const VariableStore* target,
                                UINT64 spareBytes = 0);
  // An index of the source alone with room for one variable per
  // `bytesPerVariable` of its used bytes: less to clear than Open(source,
  // nullptr) makes ready for the smallest records. A source that holds more
  // variables makes MeetSourceRecord give null with Overflowed() set; the walk
  // then starts again on an index from Open.
  //   EFI_OUT_OF_RESOURCES  as Open
  [[nodiscard]] EFI_STATUS OpenForSourceOnly(const VariableStore* source,
                                             UINT64 bytesPerVariable);
  // Whether MeetSourceRecord found no room for a variable.
  bool Overflowed() const { return overflowed_; }
  // Gives the slot back.
  void Close();

  // Enters `record`, an active head record of the source met in record order,
  // and returns its variable's entry; `nameLength` receives
  // StoredName(record).Length(), found in the same pass over the name, and
  // `guid` the record's GUID bytes. Null for a record that no name lookup can
  // find (its name is not terminated inside it, or its GUID lies outside the
  // image), and after an overflow (OpenForSourceOnly).
  CopyIndexEntry* MeetSourceRecord(const NvarRecord* record, INTN* nameLength,
                                   const UINT8** guid);

  // The entry of (name, guid), or null when no store entered holds the variable.
  CopyIndexEntry* Find(const CHAR16* name, const EFI_GUID* guid) const;

  // Enters the active head records of `stores` (those with records: at most
  // two), once per index; later calls give the first call's answer. False,
  // with nothing entered, when the index cannot take them: more than two, one
  // that overlaps the target's image (which the copy writes), or more records
  // than the room kept at Open.
  bool EnterDefaults(const VariableStore* const* stores, UINT32 count);
  bool DefaultsEntered() const { return defaults_ == DefaultsState::kEntered; }

 private:
  static constexpr UINT32 kImages = 4;
  static constexpr UINT64 kLargestStore = UINT64{CopyIndexEntry::kOffsetMask} + 1;
  static UINT32 ImageBits(UINT32 image) { return image << CopyIndexEntry::kImageShift; }
  enum class DefaultsState : UINT8 { kNotAsked, kEntered, kRefused };

  const VariableStore* StoreOf(CopyIndexEntry entry) const;
  NvarRecord* RecordOf(CopyIndexEntry entry) const;
  CopyIndexEntry* Slot(UINT32 hash) const;
  CopyIndexEntry* Next(CopyIndexEntry* slot) const;
  // The entry holding the variable of `record` (in `store`; `nameHash` the
  // hash of its name's characters), or the empty slot where it belongs.
  CopyIndexEntry* Locate(const NvarRecord* record, UINT64 nameHash, const UINT8* guid,
                         const VariableStore* store) const;
  [[nodiscard]] EFI_STATUS Take(UINT64 capacity);
  void EnterTarget();
  void EnterDefaultsStore(UINT32 image);

  const VariableStore* images_[kImages] = {};  // by CopyIndexEntry image number
  CopyIndexEntry* entries_ = nullptr;
  UINT32 capacity_ = 0;
  UINT64 reserved_ = 0;  // entries source and target may need
  UINT64 entered_ = 0;   // by MeetSourceRecord
  UINT64 limit_ = 0;     // of entered_
  bool overflowed_ = false;
  DefaultsState defaults_ = DefaultsState::kNotAsked;
};
