// SMI_REQUEST_VARIABLE_LOCK: a 0x20-byte header and the name, which takes the
// rest of the block.
#include "variable_smm/smi_variable_lock.h"

#include "services/variable_lock_list.h"
#include "variable_smm/smi_pool_copy.h"
#include "variable_smm/smi_request.h"

EFI_STATUS SmiRequestVariableLock(const SmiRequest& request) {
  constexpr UINTN kHeaderSize = sizeof(SmiNameHeader);
  if (request.Length <= kHeaderSize) return EFI_INVALID_PARAMETER;
  SmiNameHeader header{};
  CopyFromRequest(request, 0, &header, kHeaderSize);
  const UINTN nameSize = request.Length - kHeaderSize;
  if (header.NameSize != nameSize || nameSize < 2 || (nameSize & 1) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  SpeculationBarrier();

  SmiPoolCopy name;
  const EFI_STATUS taken = name.Take(request, kHeaderSize, nameSize);
  if (EFI_ERROR(taken)) return taken;
  if (name.CharAt(nameSize / 2 - 1) != 0) return EFI_INVALID_PARAMETER;
  const EFI_GUID guid = header.VendorGuid;
  return RequestVariableLock(name.Name(), &guid);
}
