#include "variable_smm/smi_pool_copy.h"

#include "platform/platform_services.h"
#include "variable_smm/smi_request.h"

SmiPoolCopy::~SmiPoolCopy() {
  if (bytes_ != nullptr) PlatformFreePool(bytes_);
}

EFI_STATUS SmiPoolCopy::Take(const SmiRequest& request, UINTN offset, UINTN length) {
  void* pool = nullptr;
  if (length == 0 || EFI_ERROR(PlatformAllocatePool(length, &pool)) || pool == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  bytes_ = static_cast<UINT8*>(pool);
  length_ = length;
  CopyFromRequest(request, offset, bytes_, length);
  return EFI_SUCCESS;
}

CHAR16 SmiPoolCopy::CharAt(UINTN index) const {
  CHAR16 unit = 0;
  CopyMem(&unit, bytes_ + 2 * index, sizeof(unit));
  return unit;
}
