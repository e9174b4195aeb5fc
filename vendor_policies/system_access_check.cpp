// SystemAccessCheck: one read of "SystemAccess" through the core lookup, so
// that no GetVariable hook can answer for it.
#include "vendor_policies/system_access_check.h"

#include "services/get_variable.h"
#include "uefi/efi_guid.h"
#include "uefi/variable_attributes.h"

namespace {

constexpr EFI_GUID kSystemAccessGuid = MakeGuid("E770BB69-BCB4-4D04-9E97-23FF9456FEAC");
constexpr UINT8 kAccessGranted = 0;

}  // namespace

BOOLEAN SystemAccessCheck() {
  UINT32 attributes = 0;
  UINT8 value = 0;
  UINTN size = sizeof(value);
  // A larger value does not fit the one-byte buffer and fails the read.
  if (EFI_ERROR(GetVariableCore(u"SystemAccess", &kSystemAccessGuid, &attributes, &size, &value))) {
    return 0;
  }
  const bool granted = size == sizeof(value) && attributes == EFI_VARIABLE_BOOTSERVICE_ACCESS &&
                       value == kAccessGranted;
  return granted ? 1 : 0;
}
