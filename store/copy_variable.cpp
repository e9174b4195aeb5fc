// Copying one variable's present value into another store.
#include "store/copy_variable.h"

#include "store/scratch_pool.h"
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
  if (EFI_ERROR(status)) {
    ReleaseScratch(buffer);
    return status;
  }
  VariableAuthInfo info{};
  GetVariableAuthInfo(head, source, &info);
  const bool authenticated = (head->Flags & NVAR_AUTH_WRITE) != 0;
  const VariableAuthInfo* infoToCopy = authenticated ? &info : nullptr;
  const bool fitsOneRecord =
      HeadRecordSize(name, guid, attributes, size, target, head) <= NVAR_MAX_SIZE;
  status = fitsOneRecord ? WriteHeadRecord(name, guid, attributes, size, buffer, target, head,
                                           infoToCopy, nullptr, 0)
                         : WriteSplitCopy(name, guid, attributes, size, buffer, target, head,
                                          infoToCopy);
  ReleaseScratch(buffer);
  return status;
}
