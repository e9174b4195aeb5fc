#include "vendor_policies/board_item_control_read_hook.h"

#include "store/variable_list_match.h"
#include "vendor_policies/control_variable.h"
#include "vendor_policies/redirected_read.h"

namespace {

constexpr EFI_GUID kItemControlGuid = MakeGuid("0024FD50-3BC1-436C-BDDD-2C92515C1285");
constexpr EFI_GUID kFlagTableGuid = MakeGuid("4229A693-587D-45D7-BDC6-41ABBF4956F5");

constexpr VariableListEntry kHookedVariable[] = {
    {u"SIBoardItemControl", kItemControlGuid},
    {nullptr, {}},
};

constexpr UINTN kFlagTableSize = 33;
constexpr UINTN kSwitchByte = 1;
constexpr UINTN kServedOffset = 2;
constexpr UINTN kServedSize = 31;
static_assert(kServedOffset + kServedSize == kFlagTableSize);

}  // namespace

EFI_STATUS BoardItemControlReadHook(CHAR16* VariableName, EFI_GUID* VendorGuid,
                                    UINT32* Attributes, UINTN* DataSize, void* Data) {
  if (Data == nullptr || DataSize == nullptr ||
      !MatchVariableList(kHookedVariable, VariableName, VendorGuid)) {
    return EFI_UNSUPPORTED;
  }
  // A shorter table does not hold every served byte: no redirection.
  UINT8 table[kFlagTableSize];
  UINT32 attributes = 0;
  if (!ReadControlVariable(u"SIBoardFlagTable", &kFlagTableGuid, table, sizeof(table),
                           kFlagTableSize, &attributes) ||
      table[kSwitchByte] == 0) {
    return EFI_UNSUPPORTED;
  }
  // The served bytes are the flag table's, and so are the attributes.
  return AnswerRedirectedRead(table + kServedOffset, kServedSize, attributes, Attributes, DataSize,
                              Data);
}
