// SMI_GET_NEXT_VARIABLE_NAME: a 0x20-byte header and the name area, which takes
// the rest of the block; the previous name goes in, the next one comes out.
#include "variable_smm/smi_next_variable_name.h"

#include "services/bounded_name_size.h"
#include "services/get_next_variable_name.h"
#include "variable_smm/smi_pool_copy.h"
#include "variable_smm/smi_request.h"

EFI_STATUS SmiGetNextVariableName(const SmiRequest& request) {
  constexpr UINTN kHeaderSize = sizeof(SmiNameHeader);
  if (request.Length <= kHeaderSize) return EFI_INVALID_PARAMETER;
  SmiNameHeader header{};
  CopyFromRequest(request, 0, &header, kHeaderSize);
  const UINTN areaSize = request.Length - kHeaderSize;
  if (header.NameSize != areaSize || areaSize < 2) return EFI_INVALID_PARAMETER;
  SpeculationBarrier();

  SmiPoolCopy name;
  const EFI_STATUS taken = name.Take(request, kHeaderSize, areaSize);
  if (EFI_ERROR(taken)) return taken;
  // An odd area is accepted, but the name must end within it.
  if (BoundedNameSize(name.Name(), areaSize) > areaSize) return EFI_INVALID_PARAMETER;

  UINTN nameSize = areaSize;
  EFI_GUID guid = header.VendorGuid;
  const EFI_STATUS status = GetNextVariableName(&nameSize, name.Name(), &guid);
  if (!EFI_ERROR(status)) {
    // The service never reports more than the area it was given; keep to it anyway.
    const UINTN returned = nameSize <= areaSize ? nameSize : areaSize;
    SpeculationBarrier();
    CopyToRequest(request, kHeaderSize, name.Bytes(), returned);
    CopyToRequest(request, offsetof(SmiNameHeader, VendorGuid), &guid, sizeof(guid));
  }
  const UINT64 reported = nameSize;
  CopyToRequest(request, offsetof(SmiNameHeader, NameSize), &reported, sizeof(reported));
  return status;
}
