/*
 * Decides in three steps whether a read is redirected: the request is matched, then the flag is
 * read, then the saved copy. Each step that fails returns EFI_UNSUPPORTED before any of the
 * caller's outputs is written, so the chain goes on with the size and buffer as they were passed.
 * Both control values land in local buffers, and AnswerRedirectedRead alone writes the answer.
 */
#include "vendor_policies/saved_setup_read_hook.h"

#include "store/variable_list_match.h"
#include "uefi/variable_attributes.h"
#include "vendor_policies/control_variable.h"
#include "vendor_policies/redirected_read.h"

namespace {

constexpr EFI_GUID kSetupGuid = MakeGuid("C811FA38-42C8-4579-A9BB-60E94EDDFB34");
constexpr EFI_GUID kFlagTableGuid = MakeGuid("D53AB180-EACD-4C2B-BA2C-7BDCA97F517B");
constexpr EFI_GUID kSavedSetupGuid = MakeGuid("7517573A-796D-4856-9E1C-86F033B506FA");

constexpr VariableListEntry kHookedVariable[] = {
    {u"VORDEXSetup", kSetupGuid},
    {nullptr, {}},
};

constexpr UINTN kFlagTableSize = 2;
constexpr UINTN kSavedSetupSize = 163;
// Byte 0 of the saved copy is not part of the setup value.
constexpr UINTN kServedOffset = 1;
constexpr UINTN kServedSize = 81;
constexpr UINT32 kServedAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

}  // namespace

EFI_STATUS SavedSetupReadHook(CHAR16* VariableName, EFI_GUID* VendorGuid, UINT32* Attributes,
                              UINTN* DataSize, void* Data) {
  if (Data == nullptr || DataSize == nullptr ||
      !MatchVariableList(kHookedVariable, VariableName, VendorGuid)) {
    return EFI_UNSUPPORTED;
  }
  UINT8 flags[kFlagTableSize];
  // One byte is enough: only flags[0] is tested, and flags[1] may be left unset.
  if (!ReadControlVariable(u"OLVIPSWFlagTable", &kFlagTableGuid, flags, sizeof(flags), 1,
                           nullptr) ||
      flags[0] == 0) {
    return EFI_UNSUPPORTED;
  }
  // A saved copy too short to hold every served byte is not served.
  UINT8 saved[kSavedSetupSize];
  // At least 1 + 81 = 82 bytes must arrive, so saved[81], the last one served, was read.
  if (!ReadControlVariable(u"SaveVORDEXSetup", &kSavedSetupGuid, saved, sizeof(saved),
                           kServedOffset + kServedSize, nullptr)) {
    return EFI_UNSUPPORTED;
  }
  return AnswerRedirectedRead(saved + kServedOffset, kServedSize, kServedAttributes, Attributes,
                              DataSize, Data);
}
