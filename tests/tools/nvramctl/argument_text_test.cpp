// The text forms of nvramctl's argument values.
#include "argument_text.h"

#include <gtest/gtest.h>

namespace nvramctl {
namespace {

// Names match in either case, a comma or a bar separates them, and the bits are ORed: NV,0x40 is
// 0x01 | 0x40 = 0x41. A number without a prefix is read as hexadecimal here, so 27 equals 0x27. An
// empty element, as after a trailing comma, refuses the whole text.
TEST(ArgumentText, AttributesFromNamesAndNumbers) {
  const struct {
    const char* Text;
    std::optional<std::uint32_t> Bits;
  } cases[] = {
      {"NV,BS,RT", 0x07},
      {"nv|bs|rt", 0x07},
      {"BS", 0x02},
      {"HR,NV,BS,RT", 0x0F},
      {"AT", 0x20},
      {"TA", 0x20},
      {"AW", 0x40},
      {"AP", 0x40},
      {"0x27", 0x27},
      {"27", 0x27},
      {"NV,0x40", 0x41},
      {"0", 0},
      {"", std::nullopt},
      {"NV,", std::nullopt},
      {",NV", std::nullopt},
      {"XX", std::nullopt},
      {"0x", std::nullopt},
      {"0x100000000", std::nullopt},
      {"NV BS", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseAttributes(c.Text), c.Bits) << c.Text;
}

TEST(ArgumentText, ModeBitsFromNamesAndNumbers) {
  EXPECT_EQ(ParseModeBits("MFG_DEFAULTS,DEFAULTS_FIRST"), 0x05u);
  EXPECT_EQ(ParseModeBits("memory_only"), 0x08u);
  EXPECT_EQ(ParseModeBits("0x2"), 0x02u);
  EXPECT_EQ(ParseModeBits("NV"), std::nullopt) << "an attribute name is no mode";
}

// Unlike attributes, bare digits are decimal here. K multiplies by 1024, so 0X10k is 16 * 1024 =
// 0x4000, and a product past 64 bits is refused although the number before the suffix fits.
TEST(ArgumentText, NumbersInDecimalHexAndWithSuffixes) {
  const struct {
    const char* Text;
    std::optional<std::uint64_t> Value;
  } cases[] = {
      {"262144", 262144},
      {"0x40000", 0x40000},
      {"256K", 0x40000},
      {"1M", 0x100000},
      {"0X10k", 0x4000},
      {"", std::nullopt},
      {"12a", std::nullopt},
      {"0x", std::nullopt},
      {"-1", std::nullopt},
      {"K", std::nullopt},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551615K", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseNumber(c.Text), c.Value) << c.Text;
}

// Separators may stand between pairs but not inside one, hence 0 1 fails. Empty text is an empty
// value, not an error.
TEST(ArgumentText, HexBytesInPairs) {
  using Bytes = std::vector<std::uint8_t>;
  EXPECT_EQ(ParseHexBytes("00ff10Ab"), (Bytes{0x00, 0xFF, 0x10, 0xAB}));
  EXPECT_EQ(ParseHexBytes("01 02:03\t04"), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(ParseHexBytes(""), Bytes{});
  for (const char* bad : {"1", "0 1", "0x01", "zz", "012"}) {
    EXPECT_EQ(ParseHexBytes(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace nvramctl
