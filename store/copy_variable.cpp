// Copying one variable's present value into another store.
#include "store/copy_variable.h"

#include "store/record_read.h"
#include "store/scratch_pool.h"
#include "store/stored_name.h"
#include "store/variable_auth_info.h"
#include "store/variable_lookup.h"
#include "store/write_head_record.h"
#include "store/write_update_record.h"

namespace {

// A value that an update record holds but no head record can (written before
// SetVariable refused such values) is copied as a head record holding no data
// and an update record holding the value, the form it had: the variable reads
// as before and the store can still be compacted. On flash, a cut between the
// two records can only fall inside a rewrite, which on two regions is not
// committed yet, and on one region loses the records not yet rewritten anyway
// (here: the variable reads empty).
EFI_STATUS WriteSplitCopy(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                          UINTN size, const void* value, VariableStore* target,
                          const NvarRecord* sourceHead, const VariableAuthInfo* info) {
  auto* head = reinterpret_cast<NvarRecord*>(target->FreeStart);
  EFI_STATUS status =
      WriteHeadRecord(name, guid, attributes, 0, nullptr, target, sourceHead, info, nullptr, 0);
  if (EFI_ERROR(status)) return status;
  const UINTN nameSize = head->Size - RecordNameOffset(head) - RecordTrailerSize(head);
  return WriteUpdateRecord(head, nameSize, attributes, size, value, head, info, target,
                           target->Ops);
}

// Whether a head record of `name` holds `size` bytes whatever its GUID form,
// name encoding and trailer: most copies need no GUID table search to know.
bool FitsAnyHeadRecord(const CHAR16* name, UINTN size) {
  UINT64 characters = 0;
  while (name[characters] != 0) ++characters;
  return size + HeadRecordOverhead(true, true) + 2 * (characters + 1) <= NVAR_MAX_SIZE;
}

// One head record holding the value (or the split form), with the source
// record's GUID form and, for an authenticated variable, its stamp and digest.
EFI_STATUS WriteCopy(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes, UINTN size,
                     const void* value, NvarRecord* head, const VariableStore* source,
                     VariableStore* target) {
  VariableAuthInfo info{};
  GetVariableAuthInfo(head, source, &info);
  const bool authenticated = (head->Flags & NVAR_AUTH_WRITE) != 0;
  const VariableAuthInfo* infoToCopy = authenticated ? &info : nullptr;
  const bool fitsOneRecord = FitsAnyHeadRecord(name, size) ||
                             HeadRecordSize(name, guid, attributes, size, target, head) <= NVAR_MAX_SIZE;
  return fitsOneRecord ? WriteHeadRecord(name, guid, attributes, size, value, target, head,
                                         infoToCopy, nullptr, 0)
                       : WriteSplitCopy(name, guid, attributes, size, value, target, head,
                                        infoToCopy);
}

}  // namespace

EFI_STATUS CopyVariable(const CHAR16* name, const EFI_GUID* guid, const VariableStore* source,
                        VariableStore* target) {
  if (name != nullptr) {
    UINTN probe = 0;
    const EFI_STATUS present =
        GetVariableFromStore(name, guid, nullptr, &probe, nullptr, target, nullptr);
    // The first copy wins. A value of 0 bytes fits the empty probe: present too.
    if (present == EFI_BUFFER_TOO_SMALL || present == EFI_SUCCESS) return EFI_ALREADY_STARTED;
  }
  void* buffer = AcquireScratch(source->Size);
  if (buffer == nullptr) return EFI_OUT_OF_RESOURCES;
  UINT32 attributes = 0;
  UINTN size = source->Size;
  NvarRecord* head = nullptr;
  EFI_STATUS status =
      name == nullptr ? EFI_INVALID_PARAMETER
                      : GetVariableFromStore(name, guid, &attributes, &size, buffer, source, &head);
  if (!EFI_ERROR(status)) {
    status = WriteCopy(name, guid, attributes, size, buffer, head, source, target);
  }
  ReleaseScratch(buffer);
  return status;
}

EFI_STATUS CopyVariableRecord(const CHAR16* name, const EFI_GUID* guid, NvarRecord* head,
                              const VariableStore* source, VariableStore* target) {
  UINT32 attributes = 0;
  (void)GetRecordAttributes(head, source, &attributes);  // a head record: always has them
  const StoredName stored(head);
  const UINTN nameSize = stored.SizeWithTerminator(static_cast<UINTN>(stored.Length()));
  UINTN size = 0;
  const UINT8* value = GetRecordData(head, nameSize, source, &size);
  if (value == nullptr) return EFI_ABORTED;
  return WriteCopy(name, guid, attributes, size, value, head, source, target);
}
