/*
 * Converts the text of a value into bytes and finds where a comment starts on a line.
 * ParseValueText splits the text into words, looks up the kind in front of the colon in
 * kPieceKinds and lets that kind's Append function add its bytes to the common output. SplitWords
 * and FindComment both rest on ScanQuoted, so they agree on what lies inside a string. An empty
 * Error means success; the Append functions may leave partial output behind on failure, which
 * ParseValueText discards.
 */
#include "value_text.h"

#include <limits>

namespace build_defaults {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Error = std::string;  // empty: no error

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Walks `text` keeping track of quoted strings; calls `at(i, quoted)` for each
// character outside the escapes. Stops early when `at` returns false.
template <typename Visit>
void ScanQuoted(std::string_view text, Visit at) {
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The call comes before the state changes, so an opening quote is reported as unquoted and a
    // closing one as quoted. A backslash counts as an escape only inside a string.
    if (!at(i, quoted)) return;
    if (quoted && c == '\\') {
      ++i;  // the escaped character never ends the string
    } else if (c == '"') {
      quoted = !quoted;
    }
  }
}

// Words separated by spaces or tabs outside quoted strings.
std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  ScanQuoted(text, [&](std::size_t i, bool quoted) {
    // Blanks inside quotes do not end a word: u8:1 str:"a b" gives two words. If a quote is never
    // closed, the rest of the text becomes one word and AppendString reports it.
    if (!quoted && IsSpace(text[i])) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    return true;
  });
  // The last word has no blank after it to push it from within the scan.
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

// Decimal, or hex after "0x"; false when malformed or above `max`.
bool ParseNumber(std::string_view text, std::uint64_t max, std::uint64_t* value) {
  unsigned base = 10;
  // A bare "0x" is too short for the prefix, stays decimal and then fails on the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  std::uint64_t result = 0;
  for (char c : text) {
    const int hex = HexValue(c);
    // HexValue serves both bases, so the digit is compared with the base: "1A" without a prefix
    // fails because 10 is not below 10.
    if (hex < 0 || static_cast<unsigned>(hex) >= base) return false;
    const auto digit = static_cast<unsigned>(hex);
    // Tests before multiplying, since unsigned arithmetic would wrap silently. With
    // 1844674407370955161 read so far, a next digit of 5 just reaches the 64-bit maximum and is
    // accepted, while 6 is refused.
    if (result > (std::numeric_limits<std::uint64_t>::max() - digit) / base) return false;
    result = result * base + digit;
  }
  if (result > max) return false;
  *value = result;
  return true;
}

// Lowest byte first: 0x1234 with width 2 is written as 34 12.
void PutLittleEndian(Bytes& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t MaxOfWidth(int width) {
  // Width 8 is handled apart because shifting a 64-bit value by 64 is undefined. Width 2 gives
  // 65535.
  return width >= 8 ? std::numeric_limits<std::uint64_t>::max()
                    : (std::uint64_t{1} << (8 * width)) - 1;
}

Error AppendInteger(std::string_view payload, int width, Bytes& out) {
  std::uint64_t value = 0;
  if (!ParseNumber(payload, MaxOfWidth(width), &value)) {
    return "not a number that fits in " + std::to_string(width) + " byte(s)";
  }
  PutLittleEndian(out, value, width);
  return {};
}

// One word of hex digit pairs.
Error AppendHex(std::string_view payload, int, Bytes& out) {
  if (payload.empty()) return "no hex digits";
  // Digits are paired within a single word, so "hex:0 1" is refused and not joined to 01.
  if (payload.size() % 2 != 0) return "an odd number of hex digits";
  for (std::size_t i = 0; i < payload.size(); i += 2) {
    const int high = HexValue(payload[i]);
    const int low = HexValue(payload[i + 1]);
    if (high < 0 || low < 0) return "not hex digits";
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return {};
}

// COUNT:BYTE. A count never exceeds what one record can hold.
Error AppendFill(std::string_view payload, int, Bytes& out) {
  const std::size_t colon = payload.find(':');
  std::uint64_t count = 0;
  std::uint64_t byte = 0;
  // The order matters: the colon is tested first, so neither substr runs with npos. fill:3:0xFF
  // appends FF FF FF.
  if (colon == std::string_view::npos || !ParseNumber(payload.substr(0, colon), 0xFFFF, &count) ||
      count == 0 || !ParseNumber(payload.substr(colon + 1), 0xFF, &byte)) {
    return "expected fill:COUNT:BYTE with COUNT 1..65535 and BYTE 0..255";
  }
  out.insert(out.end(), count, static_cast<std::uint8_t>(byte));
  return {};
}

// A quoted string, characters of `width` bytes, then the terminator.
Error AppendString(std::string_view payload, int width, Bytes& out) {
  if (payload.size() < 2 || payload.front() != '"') return "expected a quoted string";
  for (std::size_t i = 1; i < payload.size(); ++i) {
    char c = payload[i];
    if (c == '"') {
      // Words are split only at blanks, so "a"b arrives as one word and its tail is caught here.
      if (i + 1 != payload.size()) return "text after the closing quote";
      PutLittleEndian(out, 0, width);
      return {};
    }
    if (c == '\\') {
      // A backslash as the last character has nothing to escape; leaving the loop reports the
      // string as unterminated.
      if (++i == payload.size()) break;
      c = payload[i];
      if (c != '"' && c != '\\') return "unknown escape (only \\\" and \\\\)";
    }
    if (c < 0x20 || c > 0x7E) return "characters other than printable ASCII";
    // With width 2, "A" becomes 41 00 and the terminator adds 00 00.
    PutLittleEndian(out, static_cast<std::uint8_t>(c), width);
  }
  return "unterminated string";
}

// One row per kind. Width is 0 where the Append function ignores it, and ParseValueText also
// compares Append to tell whether a kind takes further words.
struct PieceKind {
  std::string_view Name;
  int Width;  // integer width, or string character width
  Error (*Append)(std::string_view payload, int width, Bytes& out);
};

constexpr PieceKind kPieceKinds[] = {
    {"u8", 1, AppendInteger},  {"u16", 2, AppendInteger},  {"u32", 4, AppendInteger},
    {"u64", 8, AppendInteger}, {"hex", 0, AppendHex},      {"fill", 0, AppendFill},
    {"str", 2, AppendString},  {"ascii", 1, AppendString},
};

const PieceKind* FindKind(std::string_view name) {
  for (const PieceKind& kind : kPieceKinds) {
    if (kind.Name == name) return &kind;
  }
  return nullptr;
}

// "KIND:" at the start of a word: a colon before any quote.
std::size_t KindColon(std::string_view word) {
  const std::size_t colon = word.find(':');
  const std::size_t quote = word.find('"');
  // npos is the largest value, so this also works when either character is missing: without a
  // quote any colon counts, and without a colon the result is npos. In "a:b" with its quotes the
  // colon belongs to the string.
  return colon < quote ? colon : std::string_view::npos;
}

std::string Quoted(std::string_view word) { return "'" + std::string(word) + "'"; }

}  // namespace

std::variant<Bytes, std::string> ParseValueText(std::string_view text) {
  const std::vector<std::string_view> words = SplitWords(text);
  if (words.empty()) return std::string("no value");
  Bytes value;
  // Carries over from word to word: in hex:01 02 the second word has no colon and is read as hex
  // again. After u8:1 a bare 2 is refused.
  const PieceKind* current = nullptr;
  for (std::string_view word : words) {
    const std::size_t colon = KindColon(word);
    std::string_view payload = word;
    if (colon != std::string_view::npos) {
      current = FindKind(word.substr(0, colon));
      if (current == nullptr) {
        return Quoted(word) + ": unknown kind of value (u8, u16, u32, u64, hex, fill, str, ascii)";
      }
      payload = word.substr(colon + 1);
    } else if (current == nullptr || current->Append != AppendHex) {
      return Quoted(word) + ": expected KIND:VALUE (only hex takes further words)";
    }
    const Error error = current->Append(payload, current->Width, value);
    if (!error.empty()) return Quoted(word) + ": " + error;
  }
  return value;
}

std::size_t FindComment(std::string_view line) {
  std::size_t found = std::string_view::npos;
  // Returning false at the first '#' outside quotes stops the scan, so a later one cannot replace
  // found.
  ScanQuoted(line, [&](std::size_t i, bool quoted) {
    if (quoted || line[i] != '#') return true;
    found = i;
    return false;
  });
  return found;
}

}  // namespace build_defaults
