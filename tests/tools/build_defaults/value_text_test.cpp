// The value pieces of the defaults description: the bytes each kind lays down,
// and the refusals that name what is wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "value_text.h"

namespace build_defaults {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs value texts through ParseValueText and compares either the bytes produced or a fragment of
// the refusal. Both tables list one text per row, so a new kind of value or a new refusal needs a
// row in one of them. FindComment is tested apart, because it has to follow the same quoting and
// escapes as the values to find where a line's comment begins.
struct ValueCase {
  const char* Text;
  Bytes Expected;
};

TEST(ValueText, PiecesLayDownTheirBytesInOrder) {
  // Numbers are laid down low byte first: 115200 is 0x0001C200 and becomes 00 C2 01 00. Spaces
  // inside hex only separate digit groups, and the piece runs on until the next KIND: word, so
  // "hex:02 03 u16:4" gives 02 03 04 00. A str piece takes two bytes per character and a two-byte
  // zero, an ascii piece one of each.
  const ValueCase cases[] = {
      {"u8:0", {0x00}},
      {"u8:255", {0xFF}},
      {"u16:5", {0x05, 0x00}},
      {"u16:0xBEEF", {0xEF, 0xBE}},
      {"u32:115200", {0x00, 0xC2, 0x01, 0x00}},
      {"u64:0x0102030405060708", {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {"u64:18446744073709551615", Bytes(8, 0xFF)},
      {"hex:01 02 a0 FF", {0x01, 0x02, 0xA0, 0xFF}},
      {"hex:0102 03", {0x01, 0x02, 0x03}},
      {"fill:3:0xAB", {0xAB, 0xAB, 0xAB}},
      {"str:\"Ab\"", {'A', 0, 'b', 0, 0, 0}},
      {"str:\"\"", {0, 0}},
      {"ascii:\"en-US\"", {'e', 'n', '-', 'U', 'S', 0}},
      {"ascii:\"a b#\\\"\\\\\"", {'a', ' ', 'b', '#', '"', '\\', 0}},
      {"u8:1 hex:02 03 u16:4 ascii:\"x\"", {0x01, 0x02, 0x03, 0x04, 0x00, 'x', 0}},
      {"  u8:7\t", {0x07}},
  };
  for (const ValueCase& c : cases) {
    auto value = ParseValueText(c.Text);
    ASSERT_TRUE(std::holds_alternative<Bytes>(value))
        << c.Text << ": " << std::get<std::string>(value);
    EXPECT_EQ(std::get<Bytes>(value), c.Expected) << c.Text;
  }
}

struct RefusedCase {
  const char* Text;
  const char* MessagePart;
};

TEST(ValueText, MalformedValuesAreRefusedWithTheirReason) {
  // Numeric limits are tried one past the end, such as 256 for u8 and 65536 for a fill count. Hex
  // digits must pair up within each group, so "01 2" is refused for its '2'. A bare "02" continues
  // a hex piece but not a u8 one.
  const RefusedCase cases[] = {
      {"", "no value"},
      {"   ", "no value"},
      {"u8:256", "'u8:256': not a number that fits in 1 byte"},
      {"u16:70000", "fits in 2 byte"},
      {"u64:18446744073709551616", "fits in 8 byte"},
      {"u8:-1", "not a number"},
      {"u8:", "not a number"},
      {"u16:0x", "not a number"},
      {"u32:12ab", "not a number"},
      {"hex:", "no hex digits"},
      {"hex:123", "odd number of hex digits"},
      {"hex:0G", "not hex digits"},
      {"hex:01 2", "'2': an odd number"},
      {"fill:0:1", "COUNT 1..65535"},
      {"fill:65536:1", "COUNT 1..65535"},
      {"fill:4:256", "BYTE 0..255"},
      {"fill:4", "fill:COUNT:BYTE"},
      {"str:abc", "expected a quoted string"},
      {"str:\"abc", "unterminated string"},
      {"str:\"a\"b", "text after the closing quote"},
      {"ascii:\"\\n\"", "unknown escape"},
      {"ascii:\"caf\xC3\xA9\"", "printable ASCII"},
      {"word:5", "'word:5': unknown kind of value"},
      {"u8:1 02", "'02': expected KIND:VALUE"},
      {"\"text\"", "expected KIND:VALUE"},
  };
  for (const RefusedCase& c : cases) {
    auto value = ParseValueText(c.Text);
    ASSERT_TRUE(std::holds_alternative<std::string>(value)) << "accepted: " << c.Text;
    EXPECT_NE(std::get<std::string>(value).find(c.MessagePart), std::string::npos)
        << c.Text << " gave: " << std::get<std::string>(value);
  }
}

TEST(ValueText, ACommentStartsOnlyOutsideQuotes) {
  EXPECT_EQ(FindComment("u8:1 # note"), 5u);
  // The '#' at index 7 lies inside the quotes and is passed over; the one at 11 starts the
  // comment.
  EXPECT_EQ(FindComment("ascii:\"#1\" # note"), 11u);
  EXPECT_EQ(FindComment("ascii:\"\\\"#\""), std::string::npos) << "an escaped quote ends no string";
  EXPECT_EQ(FindComment("u8:1"), std::string::npos);
}

}  // namespace
}  // namespace build_defaults
