/*
 * Turns the text of command-line arguments into bit sets, numbers and bytes, and answers malformed
 * text with nullopt instead of an exception. The two bit-set parsers run the same template and
 * differ only in their table of names. ParseBits and ParseNumber both hand their digits to
 * WholeNumber, which insists that the entire text is consumed. Nothing is kept between calls.
 */
#include "argument_text.h"

#include <cctype>
#include <charconv>
#include <string>

#include "maintenance/nvram_hand_off.h"
#include "uefi/variable_attributes.h"

namespace nvramctl {

namespace {

struct BitName {
  const char* Name;
  std::uint32_t Bit;
};

// TA and AP are the names the tool prints for the same bits, so that printed
// attributes read back; the authenticated-write bit 0x10 has only its number.
constexpr BitName kAttributeNames[] = {
    {"NV", EFI_VARIABLE_NON_VOLATILE},
    {"BS", EFI_VARIABLE_BOOTSERVICE_ACCESS},
    {"RT", EFI_VARIABLE_RUNTIME_ACCESS},
    {"HR", EFI_VARIABLE_HARDWARE_ERROR_RECORD},
    {"AT", EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS},
    {"TA", EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS},
    {"AW", EFI_VARIABLE_APPEND_WRITE},
    {"AP", EFI_VARIABLE_APPEND_WRITE},
};

constexpr BitName kModeNames[] = {
    {"MFG_DEFAULTS", NVRAM_MODE_MFG_DEFAULTS},
    {"APPLY_DEFAULTS", NVRAM_MODE_APPLY_DEFAULTS},
    {"DEFAULTS_FIRST", NVRAM_MODE_DEFAULTS_FIRST},
    {"MEMORY_ONLY", NVRAM_MODE_MEMORY_ONLY},
};

// The casts to unsigned char are needed because std::toupper is undefined for a negative char.
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// All of `text` as a number in `base`.
template <typename T>
std::optional<T> WholeNumber(std::string_view text, int base) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character it cannot use, so comparing `end` is what refuses
  // "12x". Signs, leading blanks and values too large for T are refused too.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A bare "0x" keeps its prefix, so WholeNumber then stops at the 'x' and refuses it instead of
// seeing empty digits.
std::string_view WithoutHexPrefix(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  return text;
}

template <std::size_t N>
std::optional<std::uint32_t> ParseBits(std::string_view text, const BitName (&table)[N]) {
  std::uint32_t bits = 0;
  bool any = false;
  // The `!any` term forces one pass over empty text, whose empty item is neither a name nor a
  // number and so gives nullopt. The same happens to the gap in "NV,,BS".
  while (!text.empty() || !any) {
    const std::size_t cut = text.find_first_of(",|");
    const std::string_view item = text.substr(0, cut);
    text = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
    if (cut != std::string_view::npos && text.empty()) return std::nullopt;  // a trailing separator
    bool named = false;
    for (const BitName& entry : table) {
      if (SameLetters(item, entry.Name)) {
        bits |= entry.Bit;
        named = true;
      }
    }
    // Names are tried first and numbers are hex even without a prefix, so "10" means 0x10.
    // "nv|0x40" gives 0x1 | 0x40 = 0x41.
    if (!named) {
      const std::optional<std::uint32_t> number =
          WholeNumber<std::uint32_t>(WithoutHexPrefix(item), 16);
      if (!number) return std::nullopt;
      bits |= *number;
    }
    any = true;
  }
  return bits;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::uint32_t> ParseAttributes(std::string_view text) {
  return ParseBits(text, kAttributeNames);
}

std::optional<std::uint32_t> ParseModeBits(std::string_view text) {
  return ParseBits(text, kModeNames);
}

std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  std::uint64_t scale = 1;
  if (!text.empty() && (text.back() == 'K' || text.back() == 'k')) scale = 1024;
  if (!text.empty() && (text.back() == 'M' || text.back() == 'm')) scale = 1024 * 1024;
  // The suffix must go before the digits are parsed. "0x10K" becomes "0x10", then 16 * 1024 =
  // 16384, while "K" alone leaves nothing and is refused.
  if (scale != 1) text.remove_suffix(1);
  const std::string_view digits = WithoutHexPrefix(text);
  // A length that did not change means no prefix was removed, which selects decimal.
  const std::optional<std::uint64_t> value =
      WholeNumber<std::uint64_t>(digits, digits.size() == text.size() ? 10 : 16);
  // Dividing the limit tests for overflow before the product is formed: with K, the largest value
  // accepted is 2^54 - 1.
  if (!value || *value > UINT64_MAX / scale) return std::nullopt;
  return *value * scale;
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  // The first digit of a byte waiting for its second, or -1 between bytes. "1f:A0" stores 1, then
  // pushes 1 << 4 | 15 = 0x1F, and the ':' is accepted because nothing is waiting. Empty text
  // gives an empty vector, not nullopt.
  int high = -1;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == ':') {
      if (high >= 0) return std::nullopt;  // a separator inside a byte
      continue;
    }
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return bytes;
}

}  // namespace nvramctl
