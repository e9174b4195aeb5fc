#include "host/ucs2_text.h"

namespace host {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// UTF-8 sequences of one to three bytes: the lead byte's pattern, the sequence
// length, and the smallest character it may encode (no overlong forms).
struct Utf8Lead {
  unsigned char Mask;
  unsigned char Pattern;
  std::size_t Length;
  char32_t Minimum;
};
constexpr Utf8Lead kLeads[] = {
    {0x80, 0x00, 1, 0},
    {0xE0, 0xC0, 2, 0x80},
    {0xF0, 0xE0, 3, 0x800},
};

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void AppendUtf8(std::string& out, char32_t c) {
  auto put = [&](unsigned value) { out.push_back(static_cast<char>(value)); };
  if (c < 0x80) {
    put(static_cast<unsigned>(c));
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string Ucs2ToUtf8(std::u16string_view text) {
  std::string out;
  for (char16_t unit : text) AppendUtf8(out, IsSurrogate(unit) ? kReplacement : unit);
  return out;
}

std::optional<std::u16string> Utf8ToUcs2(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const Utf8Lead* form = nullptr;
    for (const Utf8Lead& candidate : kLeads) {
      if ((lead & candidate.Mask) == candidate.Pattern) form = &candidate;
    }
    // A stray continuation byte, or the lead of a character beyond U+FFFF.
    if (form == nullptr) return std::nullopt;
    const std::size_t length = form->Length;
    char32_t c = lead & static_cast<unsigned char>(~form->Mask);
    if (i + length > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    if (c < form->Minimum || c == 0 || IsSurrogate(c)) return std::nullopt;
    out.push_back(static_cast<char16_t>(c));
    i += length;
  }
  return out;
}

}  // namespace host
