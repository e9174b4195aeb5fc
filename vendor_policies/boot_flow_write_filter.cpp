#include "vendor_policies/boot_flow_write_filter.h"

#include "base/little_endian.h"
#include "store/variable_list_match.h"
#include "vendor_policies/control_variable.h"

namespace {

constexpr EFI_GUID kBootFlowGuid = MakeGuid("EF152FB4-7B2F-427D-BDB4-7E0A05826E64");
constexpr EFI_GUID kItemControlGuid = MakeGuid("0024FD50-3BC1-436C-BDDD-2C92515C1285");

constexpr VariableListEntry kFilteredVariable[] = {
    {u"BootFlow", kBootFlowGuid},
    {nullptr, {}},
};

constexpr UINTN kItemControlSize = 31;
constexpr UINTN kArmingBytes = 2;
constexpr UINT8 kArmed[kArmingBytes] = {1, 0};
constexpr UINT32 kDroppedBootFlow = 6;

}  // namespace

EFI_STATUS BootFlowWriteFilter(CHAR16* VariableName, EFI_GUID* VendorGuid, UINT32 Attributes,
                               UINTN DataSize, void* Data) {
  (void)Attributes;
  if (Data == nullptr || !MatchVariableList(kFilteredVariable, VariableName, VendorGuid)) {
    return EFI_UNSUPPORTED;
  }
  // The stored value, not what the "SIBoardItemControl" redirection serves.
  UINT8 control[kItemControlSize];
  if (!ReadControlVariable(u"SIBoardItemControl", &kItemControlGuid, control, sizeof(control),
                           kArmingBytes, nullptr) ||
      control[0] != kArmed[0] || control[1] != kArmed[1]) {
    return EFI_UNSUPPORTED;
  }
  if (DataSize >= sizeof(UINT32) && ReadLe32(static_cast<const UINT8*>(Data)) == kDroppedBootFlow) {
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}
