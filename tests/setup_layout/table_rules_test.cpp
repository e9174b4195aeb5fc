// The rules every layout table obeys, checked over every row of all five
// tables: packed from offset 0, sizes 1/2/4/8, names that fit and are unique,
// array elements in order from [0].
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "tests/setup_layout/layout_tables.h"

namespace {

using layout_test::NameOf;
using layout_test::Split;
using layout_test::TableOf;

// Runs the same structural rules over each table, with the selector as the test parameter. Each
// test takes its table from TableOf and walks the rows in order; names are read through NameOf
// and, where an index matters, taken apart by Split. The rules support each other: the array check
// accepts any element 0 as a start, and the uniqueness of names rules out a second run of the same
// array.
class EveryTable : public ::testing::TestWithParam<UINTN> {};

TEST_P(EveryTable, RowsArePackedFromOffsetZeroWithoutGaps) {
  const auto table = TableOf(GetParam());
  // This must come before the look at row 0: for a selector without a table, TableOf returns no
  // rows and a null pointer.
  ASSERT_GT(table.RowCount, 0);
  EXPECT_EQ(table.Rows[0].Offset, 0u);
  for (std::size_t i = 1; i < table.RowCount; ++i) {
    const SetupLayoutRow& previous = table.Rows[i - 1];
    // With row 0 at offset 0, this step makes each offset the sum of all sizes before it.
    ASSERT_EQ(table.Rows[i].Offset, previous.Offset + previous.Size)
        << NameOf(table.Rows[i]) << " after " << NameOf(previous);
  }
}

TEST_P(EveryTable, EverySizeIsOneTwoFourOrEightBytes) {
  for (const SetupLayoutRow& row : TableOf(GetParam())) {
    EXPECT_TRUE(row.Size == 1 || row.Size == 2 || row.Size == 4 || row.Size == 8)
        << NameOf(row) << " has size " << row.Size;
  }
}

TEST_P(EveryTable, NamesAreAsciiIdentifiersEndingInAtLeastTwoNulsAndNulPadded) {
  for (const SetupLayoutRow& row : TableOf(GetParam())) {
    const std::string_view name = NameOf(row);
    ASSERT_FALSE(name.empty());
    ASSERT_LE(name.size(), kSetupLayoutNameMax) << name;
    for (std::size_t i = name.size(); i < sizeof(row.Name); ++i) {
      ASSERT_EQ(row.Name[i], '\0') << name << ": byte " << i << " after the name";
    }
    const auto split = Split(name);
    ASSERT_FALSE(split.Base.empty()) << name;
    const char first = split.Base[0];
    EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(first)) || first == '_') << name;
    for (char c : split.Base) {
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_') << name;
    }
    if (split.Index) {
      // Split does not check what stands between the brackets, so the name is built again from its
      // parts: A[07] would come back as A[7] and fail.
      EXPECT_EQ(name, std::string(split.Base) + "[" + std::to_string(*split.Index) + "]")
          << "an element index is a plain decimal";
    }
  }
}

TEST_P(EveryTable, NamesAreUnique) {
  std::set<std::string_view> seen;
  for (const SetupLayoutRow& row : TableOf(GetParam())) {
    EXPECT_TRUE(seen.insert(NameOf(row)).second) << NameOf(row) << " appears twice";
  }
}

// An array is one run of rows NAME[0], NAME[1], ... of one element size, and
// no plain field carries an array's name.
TEST_P(EveryTable, ArrayElementsAreContiguousFromIndexZero) {
  const auto table = TableOf(GetParam());
  std::set<std::string_view> plainNames;
  std::set<std::string_view> arrayNames;
  for (std::size_t i = 0; i < table.RowCount; ++i) {
    const auto split = Split(NameOf(table.Rows[i]));
    if (!split.Index) {
      plainNames.insert(split.Base);
      continue;
    }
    arrayNames.insert(split.Base);
    // Element 0 starts a run and has no predecessor to match. Each later element needs the row
    // just before it to be the same array with an index one lower.
    if (*split.Index == 0) continue;
    ASSERT_GT(i, 0u);
    const auto previous = Split(NameOf(table.Rows[i - 1]));
    ASSERT_EQ(previous.Base, split.Base) << NameOf(table.Rows[i]) << " does not follow its array";
    ASSERT_EQ(previous.Index, *split.Index - 1) << NameOf(table.Rows[i]);
    ASSERT_EQ(table.Rows[i - 1].Size, table.Rows[i].Size) << NameOf(table.Rows[i]);
  }
  // This waits until the walk is done because a plain field of the same name may come after the
  // array.
  for (std::string_view name : arrayNames) {
    EXPECT_EQ(plainNames.count(name), 0u) << name << " is both a field and an array";
  }
}

// A further table is checked only once its selector is added here.
INSTANTIATE_TEST_SUITE_P(SetupLayout, EveryTable, ::testing::Values(0, 1, 2, 3, 4));

}  // namespace
