// The argument check of every SetVariable layer.
#include "services/set_variable_parameters.h"

#include "services/variable_rules.h"
#include "store/driver_flags.h"
#include "uefi/variable_attributes.h"

namespace {

constexpr UINT32 kKnownAttributes = 0x7F;

bool Has(UINT32 attributes, UINT32 bit) { return (attributes & bit) != 0; }

// At runtime a caller may write only non-volatile variables, and only runtime
// ones while the runtime access check is on.
bool AllowedAtRuntime(WriteOrigin origin, UINT32 attributes) {
  if (!RuntimeRulesApply(origin) || attributes == 0) return true;
  if (!Has(attributes, EFI_VARIABLE_NON_VOLATILE)) return false;
  return gDriverFlags.RuntimeAccessCheck == 0 || Has(attributes, EFI_VARIABLE_RUNTIME_ACCESS);
}

}  // namespace

bool IsDeleteRequest(UINT32 Attributes, UINTN DataSize) {
  return (!Has(Attributes, EFI_VARIABLE_APPEND_WRITE) && DataSize == 0) ||
         !Has(Attributes, EFI_VARIABLE_BOOTSERVICE_ACCESS);
}

EFI_STATUS CheckSetVariableParameters(WriteOrigin origin, const CHAR16* VariableName,
                                      const EFI_GUID* VendorGuid, UINT32 Attributes,
                                      UINTN DataSize, const void* Data) {
  if (VariableName == nullptr || VariableName[0] == 0 || VendorGuid == nullptr ||
      (Attributes & ~kKnownAttributes) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Has(Attributes, EFI_VARIABLE_RUNTIME_ACCESS) &&
      !Has(Attributes, EFI_VARIABLE_BOOTSERVICE_ACCESS)) {
    return EFI_INVALID_PARAMETER;
  }
  if (DataSize != 0 && Data == nullptr) return EFI_INVALID_PARAMETER;
  if (!AllowedAtRuntime(origin, Attributes)) return EFI_INVALID_PARAMETER;
  // Deletes are not held to the variable rules: a name the rules refuse can
  // still be removed.
  if (IsDeleteRequest(Attributes, DataSize)) return EFI_SUCCESS;
  const UINT32 written = Attributes & ~EFI_VARIABLE_APPEND_WRITE;
  return VariableRulesAccept(VariableName, VendorGuid, written) ? EFI_SUCCESS
                                                                : EFI_INVALID_PARAMETER;
}
