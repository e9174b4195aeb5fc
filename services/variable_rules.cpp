// Applying the UEFI variable rule tables to a name and its attributes.
#include "services/variable_rules.h"

#include "services/variable_rule_tables.h"
#include "uefi/guids.h"
#include "uefi/variable_attributes.h"

namespace {

// Decides whether a variable may be written under a given name, GUID and attributes.
// VariableRulesAccept picks one rule, by GUID first and then by the hardware error bit, and that
// rule compares against the tables or a fixed prefix. Nothing is stored between calls, and the
// answer is a plain yes or no.
constexpr UINTN kHexDigits = 4;

bool IsHexDigit(CHAR16 c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

bool SameName(const CHAR16* a, const CHAR16* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (*a == 0) return true;
  }
}

UINTN Length(const CHAR16* text) {
  UINTN length = 0;
  while (text[length] != 0) ++length;
  return length;
}

enum class PatternFit { Differs, SuffixNotHex, Fits };

// Whether `name` is `prefix` followed by exactly four characters, and whether
// those are hexadecimal digits. Reads `name` only up to its terminator.
PatternFit FitHexPattern(const CHAR16* name, const CHAR16* prefix, UINTN prefixLength) {
  for (UINTN i = 0; i < prefixLength; ++i) {
    if (name[i] != prefix[i]) return PatternFit::Differs;
  }
  bool hex = true;
  // A non-hexadecimal character is noted but does not end the loop, because the length still has
  // to be checked: "BootOrder" has a ninth character and so Differs, while "BootZZZZ" gives
  // SuffixNotHex.
  for (UINTN i = prefixLength; i < prefixLength + kHexDigits; ++i) {
    if (name[i] == 0) return PatternFit::Differs;  // shorter than the pattern
    hex = hex && IsHexDigit(name[i]);
  }
  if (name[prefixLength + kHexDigits] != 0) return PatternFit::Differs;  // longer
  return hex ? PatternFit::Fits : PatternFit::SuffixNotHex;
}

bool InTable(const VariableAttributeRule* table, const CHAR16* name, UINT32 attributes) {
  for (; table->Name != nullptr; ++table) {
    if (table->Attributes == attributes && SameName(table->Name, name)) return true;
  }
  return false;
}

bool AtMostFourCharacters(const CHAR16* name) {
  for (UINTN i = 0; i <= kHexDigits; ++i) {
    if (name[i] == 0) return true;
  }
  return false;
}

}  // namespace

bool GlobalVariableRuleAccepts(const CHAR16* name, UINT32 attributes) {
  if (name == nullptr) return false;
  if (InTable(GlobalVariableTable, name, attributes)) return true;
  // The shortest pattern, "Key" plus four digits, needs seven characters, so a name this short
  // cannot fit any row.
  if (AtMostFourCharacters(name)) return false;
  for (const VariableAttributeRule* row = GlobalVariablePatterns; row->Name != nullptr; ++row) {
    // Rows with other attributes do not count as the deciding row: Boot0001 with 0x06 skips
    // "Boot****" and is refused because no remaining row fits.
    if (row->Attributes != attributes) continue;
    // Taking off the four asterisks leaves the literal prefix: "Boot****" has length 8, so 4
    // characters are compared and "Boot001A" fits.
    const PatternFit fit = FitHexPattern(name, row->Name, Length(row->Name) - kHexDigits);
    // The first row of the name's shape decides; no later row is tried.
    if (fit != PatternFit::Differs) return fit == PatternFit::Fits;
  }
  return false;
}

bool ImageSecurityRuleAccepts(const CHAR16* name, UINT32 attributes) {
  return name != nullptr && InTable(ImageSecurityVariableTable, name, attributes);
}

bool HardwareErrorRecordRuleAccepts(const CHAR16* name, const EFI_GUID* guid) {
  static constexpr CHAR16 kPrefix[] = u"HwErrRec";
  if (name == nullptr || guid == nullptr || !GuidEquals(*guid, EFI_HARDWARE_ERROR_VARIABLE_GUID)) {
    return false;
  }
  return FitHexPattern(name, kPrefix, Length(kPrefix)) == PatternFit::Fits;
}

// Needs a non-null guid, which is dereferenced at once. The two GUID tests come first, so the
// hardware error bit cannot lead a name around the tables; no row there carries that bit, and such
// a write is refused.
bool VariableRulesAccept(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes) {
  if (GuidEquals(*guid, EFI_GLOBAL_VARIABLE)) return GlobalVariableRuleAccepts(name, attributes);
  if (GuidEquals(*guid, EFI_IMAGE_SECURITY_DATABASE_GUID)) {
    return ImageSecurityRuleAccepts(name, attributes);
  }
  if ((attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0) {
    return HardwareErrorRecordRuleAccepts(name, guid);
  }
  return true;
}
