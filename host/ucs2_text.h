// Variable names between UCS-2 (as the services take them) and UTF-8 (as a
// terminal or JSON shows them).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

// UTF-8 text of a UCS-2 string. Code units in the surrogate range stand alone in
// UCS-2 and have no character of their own; each becomes U+FFFD.
std::string Ucs2ToUtf8(std::u16string_view text);

// UCS-2 units of UTF-8 text; nullopt for malformed UTF-8, a NUL, or a character
// beyond U+FFFF (which UCS-2 cannot hold).
std::optional<std::u16string> Utf8ToUcs2(std::string_view text);

}  // namespace host
