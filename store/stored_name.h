// The name a head record stores after its GUID or GUID index: one byte per
// character with NVAR_ASCII_NAME (widened by zero-extension), else UCS-2
// little-endian; ended by a NUL character. Only the record bounds it: a name may
// run to the record's end unterminated, and a UCS-2 character whose second byte
// would lie beyond the record is not part of it.
//
// A view, read in place on every lookup: it copies nothing and reads only
// inside the record.
#pragma once

#include "base/little_endian.h"
#include "store/nvar_record.h"

class StoredName {
 public:
  explicit StoredName(const NvarRecord* record) : ascii_((record->Flags & NVAR_ASCII_NAME) != 0) {
    const UINT32 start = RecordNameOffset(record);
    if (record->Size <= start) return;  // no name at all: Room() 0
    bytes_ = RecordBytes(record) + start;
    room_ = ascii_ ? record->Size - start : (record->Size - start) / 2;
  }

  bool Ascii() const { return ascii_; }

  // Bytes per character: 1 or 2.
  UINTN CharSize() const { return ascii_ ? 1 : 2; }

  // Characters that lie wholly inside the record, the terminator among them
  // when there is one.
  UINTN Room() const { return room_; }

  // Character `i`, for i < Room().
  CHAR16 At(UINTN i) const { return ascii_ ? NarrowAt(i) : WideAt(i); }
  // At() of an 8-bit name and of a UCS-2 name: for loops that test the
  // encoding once.
  CHAR16 NarrowAt(UINTN i) const { return static_cast<CHAR16>(bytes_[i]); }
  CHAR16 WideAt(UINTN i) const { return static_cast<CHAR16>(ReadLe16(bytes_ + 2 * i)); }
  // The characters of an 8-bit name as bytes, Room() of them: for reading
  // several at a time.
  const UINT8* NarrowBytes() const { return bytes_; }

  // Characters before the terminator, or -1 when no terminator lies inside the
  // record.
  INTN Length() const {
    // One loop per encoding: every lookup and every copy asks this.
    if (ascii_) {
      for (UINTN i = 0; i < room_; ++i) {
        if (NarrowAt(i) == 0) return static_cast<INTN>(i);
      }
    } else {
      for (UINTN i = 0; i < room_; ++i) {
        if (WideAt(i) == 0) return static_cast<INTN>(i);
      }
    }
    return -1;
  }

  // Bytes a name of `length` characters takes with its terminator.
  UINTN SizeWithTerminator(UINTN length) const { return (length + 1) * CharSize(); }

 private:
  const UINT8* bytes_ = nullptr;
  UINTN room_ = 0;
  bool ascii_;
};
