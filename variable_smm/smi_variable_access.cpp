// SMI_GET_VARIABLE and SMI_SET_VARIABLE: a 0x30-byte header, the name, then the
// data, adding up to the block exactly.
#include "variable_smm/smi_variable_access.h"

#include "services/get_variable.h"
#include "services/set_variable_entry.h"
#include "variable_smm/smi_pool_copy.h"
#include "variable_smm/smi_request.h"

namespace {

constexpr UINTN kHeaderSize = sizeof(SmiVariableHeader);

// The checks both functions share: the header copied into SMRAM, the name
// size, the name copied into pool and terminated, and the data size that
// takes the rest of the block exactly.
EFI_STATUS TakeHeaderAndName(const SmiRequest& request, SmiVariableHeader& header,
                             SmiPoolCopy& name) {
  if (request.Length <= kHeaderSize) return EFI_INVALID_PARAMETER;
  CopyFromRequest(request, 0, &header, kHeaderSize);
  UINTN rest = request.Length - kHeaderSize;
  const UINT64 nameSize = header.NameSize;
  if (nameSize < 2 || (nameSize & 1) != 0 || nameSize > rest) return EFI_INVALID_PARAMETER;
  rest -= nameSize;
  SpeculationBarrier();
  const EFI_STATUS taken = name.Take(request, kHeaderSize, nameSize);
  if (EFI_ERROR(taken)) return taken;
  if (name.CharAt(nameSize / 2 - 1) != 0) return EFI_INVALID_PARAMETER;
  if (header.DataSize != rest) return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS SmiGetVariable(const SmiRequest& request) {
  SmiVariableHeader header{};
  SmiPoolCopy name;
  const EFI_STATUS checked = TakeHeaderAndName(request, header, name);
  if (EFI_ERROR(checked)) return checked;
  SpeculationBarrier();

  EFI_GUID guid = header.VendorGuid;
  UINTN dataSize = header.DataSize;
  void* data = dataSize == 0 ? nullptr : request.Base + kHeaderSize + header.NameSize;
  const EFI_STATUS status =
      GetVariable(name.Name(), &guid, RequestField<UINT32>(request, offsetof(SmiVariableHeader,
                                                                             Attributes)),
                  &dataSize, data);
  // Also on failure: EFI_BUFFER_TOO_SMALL reports the size needed here.
  const UINT64 reported = dataSize;
  CopyToRequest(request, offsetof(SmiVariableHeader, DataSize), &reported, sizeof(reported));
  return status;
}

EFI_STATUS SmiSetVariable(const SmiRequest& request) {
  SmiVariableHeader header{};
  SmiPoolCopy name;
  const EFI_STATUS checked = TakeHeaderAndName(request, header, name);
  if (EFI_ERROR(checked)) return checked;
  SpeculationBarrier();

  SmiPoolCopy data;
  if (header.DataSize != 0) {
    const EFI_STATUS taken = data.Take(request, kHeaderSize + header.NameSize, header.DataSize);
    if (EFI_ERROR(taken)) return taken;
  }
  EFI_GUID guid = header.VendorGuid;
  return SetVariableEntry(name.Name(), &guid, header.Attributes, header.DataSize, data.Bytes());
}
