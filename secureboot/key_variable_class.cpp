// ClassifyKeyVariable: a table of the named key variables, then the one
// numbered pattern, "OsRecovery####".
#include "secureboot/key_variable_class.h"

#include "store/variable_list_match.h"
#include "uefi/guids.h"

namespace {

struct KeyVariableRule {
  VariableListEntry Match[2];  // one entry and the terminator
  KeyVariableClass Class;
};

// In the order the classes are tested.
constexpr KeyVariableRule kKeyVariables[] = {
    {{{u"*", EFI_IMAGE_SECURITY_DATABASE_GUID}, {nullptr, {}}}, KEY_CLASS_SIGNATURE_DATABASE},
    {{{u"PK", EFI_GLOBAL_VARIABLE}, {nullptr, {}}}, KEY_CLASS_PLATFORM_KEY},
    {{{u"KEK", EFI_GLOBAL_VARIABLE}, {nullptr, {}}}, KEY_CLASS_KEY_EXCHANGE_KEY},
    {{{u"OsRecoveryOrder", EFI_GLOBAL_VARIABLE}, {nullptr, {}}}, KEY_CLASS_OS_RECOVERY},
};

constexpr CHAR16 kOsRecoveryPrefix[] = u"OsRecovery";
constexpr UINTN kOsRecoveryPrefixLength = sizeof(kOsRecoveryPrefix) / sizeof(CHAR16) - 1;
constexpr UINTN kOsRecoveryDigits = 4;

bool IsUpperHexDigit(CHAR16 c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); }

// What "%s%04X" makes of "OsRecovery" and a number up to 0xFFFF. Reads the
// name only up to its terminator.
bool IsOsRecoveryOption(const CHAR16* name) {
  for (UINTN i = 0; i < kOsRecoveryPrefixLength; ++i) {
    if (name[i] != kOsRecoveryPrefix[i]) return false;
  }
  const CHAR16* digits = name + kOsRecoveryPrefixLength;
  for (UINTN i = 0; i < kOsRecoveryDigits; ++i) {
    if (!IsUpperHexDigit(digits[i])) return false;
  }
  return digits[kOsRecoveryDigits] == 0;
}

}  // namespace

KeyVariableClass ClassifyKeyVariable(const CHAR16* name, const EFI_GUID* guid) {
  for (const KeyVariableRule& rule : kKeyVariables) {
    if (MatchVariableList(rule.Match, name, guid)) return rule.Class;
  }
  return IsOsRecoveryOption(name) ? KEY_CLASS_OS_RECOVERY : KEY_CLASS_PRIVATE;
}
