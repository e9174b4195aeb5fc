// The platform's build-time defaults as its description file gives them: the
// variables of the standard and of the manufacturing defaults store, each with
// its attributes and the bytes of its value.
//
// Description format, one item a line, `#` starts a comment:
//   [StdDefaults] or [MfgDefaults]      starts the variables of that store
//   NAME GUID ATTRIBUTES VALUE...       one variable of the current store
// NAME is printable ASCII without spaces; GUID is in registry form;
// ATTRIBUTES joins NV, BS, RT and HR with '+' (NV and BS are required);
// VALUE is one or more pieces laid down in order (see value_text.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "uefi/efi_guid.h"

namespace build_defaults {

using Bytes = std::vector<std::uint8_t>;

struct DefaultVariable {
  std::string Name;          // printable ASCII, stored one byte per character
  EFI_GUID Guid;
  std::uint32_t Attributes;  // EFI_VARIABLE_... bits, NV and BS always among them
  Bytes Value;
  std::size_t Line;          // the description line that gave it
};

// The two stores of the description, variables in file order.
struct DefaultsDescription {
  std::vector<DefaultVariable> Standard;       // [StdDefaults]
  std::vector<DefaultVariable> Manufacturing;  // [MfgDefaults]
};

// Why a description was refused. Line 0 stands for the file as a whole.
struct DescriptionError {
  std::size_t Line;
  std::string Message;
};

// Parses a whole description; the first malformed line ends the parse. Refused:
// a line that is neither a section header nor a well-formed variable; a variable
// before the first section, given twice in one section, refused by the UEFI
// variable rules, or too large for one record; a section given twice; and (line
// 0) a file in which either section is missing or empty.
[[nodiscard]] std::variant<DefaultsDescription, DescriptionError> ParseDefaultsDescription(
    std::string_view text);

// The UCS-2 form of a variable name, as the services take it.
std::u16string WideName(std::string_view asciiName);

}  // namespace build_defaults
