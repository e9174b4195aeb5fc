/*
 * Turns the text of a defaults description into two lists of variables, or into one error with its
 * line number. ParseDefaultsDescription cuts the text into lines, drops comments and remembers the
 * current section, while ParseVariable takes a variable line apart and checks it field by field.
 * The checks that need a whole variable, the UEFI rules and the record size, come last. The
 * helpers return nullopt for success and a message otherwise; they know no line numbers, so
 * ParseDefaultsDescription adds them.
 */
#include "defaults_description.h"

#include <optional>

#include "host/guid_text.h"
#include "maintenance/keep_filters.h"
#include "services/variable_rules.h"
#include "store/nvram_guids.h"
#include "uefi/variable_attributes.h"
#include "value_text.h"

namespace build_defaults {

namespace {

struct NamedAttribute {
  std::string_view Name;
  std::uint32_t Bit;
};

constexpr NamedAttribute kAttributeNames[] = {
    {"NV", EFI_VARIABLE_NON_VOLATILE},
    {"BS", EFI_VARIABLE_BOOTSERVICE_ACCESS},
    {"RT", EFI_VARIABLE_RUNTIME_ACCESS},
    {"HR", EFI_VARIABLE_HARDWARE_ERROR_RECORD},
    {"AT", EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS},
    {"TA", EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS},
    {"AP", EFI_VARIABLE_APPEND_WRITE},
};

// What a defaults store can hold: it is non-volatile and every record in it is
// a plain head record, which keeps no authentication data and no append.
struct AttributeRule {
  std::uint32_t Bits;
  bool Required;  // all of Bits must be set; else none may be
  const char* Message;
};

constexpr AttributeRule kAttributeRules[] = {
    {EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, true,
     "a default must be at least NV+BS"},
    {EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS,
     false, "authenticated variables (AT, TA) have no defaults"},
    {EFI_VARIABLE_APPEND_WRITE, false, "AP is a way of writing, not an attribute a default keeps"},
};

// Record bytes besides the value: header, GUID index, name and its terminator.
constexpr std::size_t kGuidTextSize = 36;  // 8-4-4-4-12 hex digits and dashes
// 10 bytes of header, 1 of GUID index and 1 of name terminator; ParseVariable adds the name's
// length. RecordSize in defaults_image.cpp adds up the same terms, so the two have to change
// together.
constexpr std::size_t kRecordOverhead = 10 + 1 + 1;
constexpr std::size_t kMaxRecordSize = 0xFFFE;

// The values index seen[] in ParseDefaultsDescription, so a new section also needs a larger array
// there. kNone stands both for "no header yet" and for a header that was not recognized.
enum class Section { kNone, kStandard, kManufacturing };

struct SectionName {
  std::string_view Header;
  Section Which;
};

constexpr SectionName kSections[] = {
    {"[StdDefaults]", Section::kStandard},
    {"[MfgDefaults]", Section::kManufacturing},
};

// Stripping \r as well lets files with CRLF line ends parse like those with LF. Text of blanks
// alone gives an empty view, and it has to return early because substr throws on a start of npos.
std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The next space-separated word of `rest`, which loses it.
std::string_view TakeWord(std::string_view& rest) {
  rest = Trim(rest);
  // When no blank follows, end is npos: the word is all that is left and rest becomes empty. On an
  // empty rest the word is empty too, so a missing field shows up as an empty string and not as an
  // error here.
  const std::size_t end = rest.find_first_of(" \t");
  const std::string_view word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  return word;
}

std::optional<std::string> CheckName(std::string_view name) {
  for (char c : name) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where
    // it is unsigned they fail the second. A quote is refused because FindComment would take it
    // for the start of a string.
    if (c <= 0x20 || c > 0x7E || c == '"') {
      return "variable name '" + std::string(name) + "' is not printable ASCII";
    }
  }
  return std::nullopt;
}

// Joins the named bits, then tests the sum against kAttributeRules. Empty text skips the loop and
// fails the NV+BS rule, and a repeated name changes nothing.
std::optional<std::string> ParseAttributes(std::string_view text, std::uint32_t* attributes) {
  *attributes = 0;
  while (!text.empty()) {
    const std::size_t plus = text.find('+');
    const std::string_view name = text.substr(0, plus);
    const NamedAttribute* found = nullptr;
    for (const NamedAttribute& attribute : kAttributeNames) {
      if (attribute.Name == name) found = &attribute;
    }
    if (found == nullptr) {
      return "unknown attribute '" + std::string(name) + "' (NV, BS, RT, HR joined with '+')";
    }
    *attributes |= found->Bit;
    text = plus == std::string_view::npos ? std::string_view{} : text.substr(plus + 1);
    // "NV+BS+" leaves empty text behind its last '+', which would end the loop as if the list were
    // complete. An empty name in the middle, as in "NV++BS", is caught above as an unknown
    // attribute.
    if (plus != std::string_view::npos && text.empty()) return std::string("attributes end in '+'");
  }
  for (const AttributeRule& rule : kAttributeRules) {
    const std::uint32_t set = *attributes & rule.Bits;
    // "NV+RT" leaves only NV of the required NV|BS pair, so set differs from Bits and the rule
    // refuses it. A forbidding rule already fails on one of its bits: AT without TA is enough.
    if (rule.Required ? set != rule.Bits : set != 0) return std::string(rule.Message);
  }
  return std::nullopt;
}

// These are the names and the GUID under which BuildDefaultsFileImage files the nested stores, so
// a variable of the description must not use them.
bool IsDefaultsImageName(const DefaultVariable& variable) {
  return GuidEquals(variable.Guid, DefaultsVariableGuid) &&
         (variable.Name == "StdDefaults" || variable.Name == "MfgDefaults");
}

// NAME GUID ATTRIBUTES VALUE...
std::optional<std::string> ParseVariable(std::string_view text, DefaultVariable* variable) {
  std::string_view rest = text;
  const std::string_view name = TakeWord(rest);
  const std::string_view guid = TakeWord(rest);
  const std::string_view attributes = TakeWord(rest);
  // One test covers all four fields: if any is missing, nothing is left in rest after the three
  // words. Past this point the name is known not to be empty.
  if (Trim(rest).empty()) return std::string("expected NAME GUID ATTRIBUTES VALUE");
  if (auto error = CheckName(name)) return error;
  variable->Name = std::string(name);
  // The bare registry form only: no braces in a description.
  const std::optional<EFI_GUID> parsed =
      guid.size() == kGuidTextSize ? host::ParseGuid(guid) : std::nullopt;
  // Appended rather than "'" + std::string(...): GCC 12 at -O3 warns falsely
  // (-Wrestrict) on that form.
  if (!parsed) return std::string("'").append(guid).append("' is not a GUID (8-4-4-4-12 hex digits)");
  variable->Guid = *parsed;
  if (auto error = ParseAttributes(attributes, &variable->Attributes)) return error;
  // The value is parsed from the untouched remainder of the line and not word by word, because
  // blanks inside a quoted string belong to the value.
  auto value = ParseValueText(rest);
  if (auto* error = std::get_if<std::string>(&value)) return *error;
  variable->Value = std::move(std::get<Bytes>(value));

  if (IsDefaultsImageName(*variable)) {
    return variable->Name + " under the defaults GUID holds a defaults store; it has no default";
  }
  const std::u16string wide = WideName(variable->Name);
  if (!VariableRulesAccept(wide.c_str(), &variable->Guid, variable->Attributes)) {
    return "the UEFI variable rules refuse " + variable->Name + " with these attributes";
  }
  // Name "Setup" with a 4-byte value takes 12 + 5 + 4 = 21 bytes. With that name the value can be
  // at most 65534 - 17 = 65517 bytes long.
  const std::size_t recordSize = kRecordOverhead + variable->Name.size() + variable->Value.size();
  if (recordSize > kMaxRecordSize) {
    return "the record would be " + std::to_string(recordSize) + " bytes, more than " +
           std::to_string(kMaxRecordSize);
  }
  return std::nullopt;
}

// Searches one store only, so the same variable may stand in both sections with different values.
// The pointer goes into the vector and is valid only until the next push_back.
const DefaultVariable* FindSame(const std::vector<DefaultVariable>& variables,
                                const DefaultVariable& variable) {
  for (const DefaultVariable& other : variables) {
    if (other.Name == variable.Name && GuidEquals(other.Guid, variable.Guid)) return &other;
  }
  return nullptr;
}

}  // namespace

std::variant<DefaultsDescription, DescriptionError> ParseDefaultsDescription(
    std::string_view text) {
  DefaultsDescription description;
  Section section = Section::kNone;
  // One slot for each Section value; slot 0 stays unused because kNone returns with an error
  // before the lookup.
  bool seen[3] = {};
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // The comment is cut before trimming so that the blanks in front of '#' go too. Without a
    // comment FindComment returns npos and substr keeps the whole line.
    line = Trim(line.substr(0, FindComment(line)));
    if (line.empty()) continue;

    if (line.front() == '[') {
      // Resetting first makes an unknown header end as kNone; otherwise it would pass as a repeat
      // of the section before it.
      section = Section::kNone;
      for (const SectionName& known : kSections) {
        if (line == known.Header) section = known.Which;
      }
      if (section == Section::kNone) {
        return DescriptionError{lineNumber, "unknown section " + std::string(line) +
                                                " (expected [StdDefaults] or [MfgDefaults])"};
      }
      bool& once = seen[static_cast<int>(section)];
      if (once) return DescriptionError{lineNumber, std::string(line) + " appears twice"};
      once = true;
      continue;
    }
    if (section == Section::kNone) {
      return DescriptionError{lineNumber, "variable before the first [StdDefaults] or "
                                          "[MfgDefaults] section"};
    }
    DefaultVariable variable{};
    variable.Line = lineNumber;
    if (auto error = ParseVariable(line, &variable)) return DescriptionError{lineNumber, *error};
    std::vector<DefaultVariable>& store =
        section == Section::kStandard ? description.Standard : description.Manufacturing;
    // This must run before the push_back below, which would make the variable its own duplicate
    // and moves its name away.
    if (const DefaultVariable* earlier = FindSame(store, variable)) {
      return DescriptionError{lineNumber, variable.Name + " is already given on line " +
                                              std::to_string(earlier->Line)};
    }
    store.push_back(std::move(variable));
  }
  for (const SectionName& known : kSections) {
    const auto& store = known.Which == Section::kStandard ? description.Standard
                                                          : description.Manufacturing;
    if (store.empty()) {
      return DescriptionError{0, "no variable in " + std::string(known.Header)};
    }
  }
  return description;
}

std::u16string WideName(std::string_view asciiName) {
  std::u16string wide;
  // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9; where char is signed, a
  // direct cast would extend the sign to 0xFFE9.
  for (char c : asciiName) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return wide;
}

}  // namespace build_defaults
