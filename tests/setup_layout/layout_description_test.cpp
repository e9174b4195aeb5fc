// The reader of the layout descriptions: how fields and arrays expand into
// packed rows, and the FILE:LINE message for each rule a description breaks.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "layout_description.h"

namespace {

using setup_layout::LayoutError;
using setup_layout::ReadLayoutDescription;

// Feeds layout descriptions to the parser from strings and compares the resulting rows or the
// error text. Read wraps the text in a stream under the fixed name t.layout, which the expected
// messages of the broken cases therefore start with, followed by a line number. A good description
// gives a table; a broken one gives none and fills the caller's LayoutError. The last test goes
// through ReadLayoutFile instead, with a path that cannot be opened.
std::optional<setup_layout::LayoutTable> Read(const std::string& text, LayoutError& error) {
  std::istringstream in(text);
  return ReadLayoutDescription(in, "t.layout", error);
}

TEST(LayoutDescription, FieldsAndArraysArePackedInFileOrder) {
  LayoutError error;
  const auto table = Read(
      "# Revision block\n"
      "Revision 1\n"
      "\n"
      "   Ports 2 3   # three 2-byte ports\n"
      "Address\t8\n"
      "Last 4 1\n",
      error);
  ASSERT_TRUE(table) << error.Message;
  struct Row {
    const char* Name;
    std::uint64_t Offset, Size;
  };
  // Each offset is the sum of the sizes before it, with no alignment: Ports takes 1, 3 and 5, so
  // the 8-byte Address starts at 7 and Last at 15, ending the structure at 19. A count of 1 still
  // makes an array, hence the row name Last[0].
  const Row kExpected[] = {{"Revision", 0, 1}, {"Ports[0]", 1, 2}, {"Ports[1]", 3, 2},
                           {"Ports[2]", 5, 2}, {"Address", 7, 8},  {"Last[0]", 15, 4}};
  ASSERT_EQ(table->Rows.size(), std::size(kExpected));
  for (std::size_t i = 0; i < std::size(kExpected); ++i) {
    EXPECT_EQ(table->Rows[i].Name, kExpected[i].Name);
    EXPECT_EQ(table->Rows[i].Offset, kExpected[i].Offset) << kExpected[i].Name;
    EXPECT_EQ(table->Rows[i].Size, kExpected[i].Size) << kExpected[i].Name;
  }
  EXPECT_EQ(table->StructureSize, 19u);
}

TEST(LayoutDescription, ANameOfFortySixCharactersFits) {
  LayoutError error;
  const std::string name(46, 'N');
  EXPECT_TRUE(Read(name + " 1\n", error)) << error.Message;
  // 42 characters and "[9]" make 45; "[10]" makes 46.
  EXPECT_TRUE(Read(std::string(42, 'A') + " 1 11\n", error)) << error.Message;
}

struct BrokenCase {
  const char* Text;
  const char* Message;  // expected, after "t.layout:"
};

const BrokenCase kBroken[] = {
    {"A 1\nB\n", "2: expected NAME SIZE [COUNT]"},
    {"A 1 2 3\n", "1: expected NAME SIZE [COUNT]"},
    {"A 3\n", "1: field 'A' has size '3'; a size is 1, 2, 4 or 8"},
    {"A 16\n", "1: field 'A' has size '16'; a size is 1, 2, 4 or 8"},
    {"A x\n", "1: field 'A' has size 'x'; a size is 1, 2, 4 or 8"},
    {"A -1\n", "1: field 'A' has size '-1'; a size is 1, 2, 4 or 8"},
    {"A 1 0\n", "1: array 'A' has count '0'; a count is at least 1"},
    {"A 1 two\n", "1: array 'A' has count 'two'; a count is at least 1"},
    {"9Lives 1\n", "1: field name '9Lives' is not [A-Za-z_][A-Za-z0-9_]*"},
    {"Port[0] 1\n", "1: field name 'Port[0]' is not [A-Za-z_][A-Za-z0-9_]*"},
    {"Caf\xc3\xa9 1\n", "1: field name 'Caf\xc3\xa9' is not [A-Za-z_][A-Za-z0-9_]*"},
    {"A 1\n# note\nB 2\nA 4\n", "4: row name 'A' is used twice"},
    {"Port_0 1\nPort 1 2\nPort_1 1\n", nullptr},  // no clash: the element rows are Port[i]
    {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA 1\n",
     "1: row name 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA' is longer than 46 characters"},
    {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA 1 11\n",
     "1: row name 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA[10]' is longer than 46 characters"},
    {"# only a comment\n\n", "2: no fields"},
    {"A 1 65536\n", "1: array 'A' has more elements than a table holds"},
    {"A 1 65535\nB 1\n", "2: more than 65535 rows"},
};

TEST(LayoutDescription, EachBrokenRuleIsReportedWithFileAndLine) {
  for (const BrokenCase& c : kBroken) {
    SCOPED_TRACE(c.Text);
    LayoutError error;
    const auto table = Read(c.Text, error);
    // A null message marks text that must be accepted.
    if (c.Message == nullptr) {
      EXPECT_TRUE(table) << error.Message;
      continue;
    }
    EXPECT_FALSE(table);
    EXPECT_EQ(error.Message, std::string("t.layout:") + c.Message);
  }
}

TEST(LayoutDescription, AnUnreadableFileIsNamed) {
  LayoutError error;
  EXPECT_FALSE(setup_layout::ReadLayoutFile("/nonexistent/setup.layout", error));
  EXPECT_EQ(error.Message, "/nonexistent/setup.layout: cannot be read");
}

}  // namespace
