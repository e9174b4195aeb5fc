// Matching a head record against a name and GUID.
#pragma once

#include "store/nvar_record.h"

// The 16 bytes of a head record's vendor GUID, or null when they would lie
// outside the image (a GUID index beyond a small image's bottom, an inline GUID
// cut off by Size). Bytes, not an EFI_GUID: records are not aligned.
const UINT8* RecordGuid(const NvarRecord* record, const VariableStore* store);

// True when the head record carries exactly this name and GUID; on a match
// `nameSize` (optional) receives the stored name's size including its terminator.
bool MatchRecord(const NvarRecord* record, const CHAR16* name, const EFI_GUID* guid,
                 UINTN* nameSize, const VariableStore* store);
