// Copying one variable's present value into another store.
#include "store/copy_variable.h"

#include "store/scratch_pool.h"
#include "store/variable_auth_info.h"
#include "store/variable_lookup.h"
#include "store/write_head_record.h"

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
  status = WriteHeadRecord(name, guid, attributes, size, buffer, target, head,
                           authenticated ? &info : nullptr, nullptr, 0);
  ReleaseScratch(buffer);
  return status;
}
