// How much of a store a compacting copy would fill, found by one walk of the
// store without writing the copy: what QueryVariableInfo reports on.
#pragma once

#include "store/variable_store.h"

// The figures of the target that CopyIntoNewMemoryStore(source) (no filter, no
// extra copies) would leave.
struct CompactedSize {
  UINT64 Size;      // the image, as large as the source's
  UINT64 Used;      // bytes from the image's start to the end of its last record
  INT16 GuidCount;  // GUID table entries in use

  // The room rule of the record writers (RecordRoom) on these figures: the
  // most a record and a new GUID table entry may take together.
  [[nodiscard]] INTN RecordRoom() const;
};

// Adds up, variable by variable in the source's record order, what the copy
// would write for it: which occurrence is live, the head record's GUID form
// and name encoding, the GUID table entries the copy creates, the trailer of
// an authenticated variable, and the empty head record plus update record of a
// value too large for one head record. The copy's own checks give the same
// refusals. Holds two scratch slots (the copy index and the GUID table).
//   EFI_OUT_OF_RESOURCES  no scratch slot, no slot that could hold the copy, or
//                         a record the copy could not fit
//   EFI_BUFFER_TOO_SMALL  a name that, widened to UCS-2, is larger than the store
//   EFI_ABORTED           a value that cannot be located
[[nodiscard]] EFI_STATUS MeasureCompactedCopy(const VariableStore* source, CompactedSize* size);
