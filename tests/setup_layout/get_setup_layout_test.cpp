// GetSetupLayout: which table a selector gives, and what a selector without a
// table leaves behind. The protocol GUID as it is laid out in memory.
#include <gtest/gtest.h>

#include <cstring>

#include "setup_layout/setup_layout_protocol.h"
#include "tests/setup_layout/layout_tables.h"

namespace {

// Calls GetSetupLayout with selectors inside and outside the table range and checks what it writes
// and what it leaves alone. The case loop puts the sentinel row and count into the outputs before
// each call, so an untouched output can be told from a written one. The other tests compare the
// tables with each other, pin the protocol GUID byte by byte and reach one table through the
// protocol interface.
const SetupLayoutRow kSentinelRow{};
const SetupLayoutRow* const kSentinelTable = &kSentinelRow;
constexpr UINT16 kSentinelCount = 0xBEEF;

struct SelectorCase {
  UINTN Selector;
  int Table;  // -1: no table, outputs untouched
  UINT16 Rows;
  const char* FirstRow;
};

// The selector is cut to its low byte: 259 is 0x103 and gives table 3, while 0x1FF becomes 255 and
// gives none. The last case has every higher bit set and low byte 4.
const SelectorCase kCases[] = {
    {0, 0, 2432, "Numlock"},
    {1, 1, 673, "CpuSetupRevision"},
    {2, 2, 53, "MeSetupRevision"},
    {3, 3, 1018, "SaSetupRevision"},
    {4, 4, 1724, "PchSetupRevision"},
    {5, -1, 0, nullptr},
    {255, -1, 0, nullptr},
    {256, 0, 2432, "Numlock"},  // only the low 8 bits count
    {259, 3, 1018, "SaSetupRevision"},
    {0x1FF, -1, 0, nullptr},
    {~UINTN{0} - 0xFF + 4, 4, 1724, "PchSetupRevision"},
};

TEST(GetSetupLayout, SelectorsGiveTheirTablesAndOthersLeaveOutputsAsTheyWere) {
  for (const SelectorCase& c : kCases) {
    SCOPED_TRACE("selector " + std::to_string(c.Selector));
    UINT16 rows = kSentinelCount;
    const SetupLayoutRow* table = kSentinelTable;
    // A selector without a table reports success too, so only the unchanged outputs tell a caller
    // about the miss.
    ASSERT_EQ(GetSetupLayout(c.Selector, &rows, &table), EFI_SUCCESS);
    if (c.Table < 0) {
      EXPECT_EQ(rows, kSentinelCount);
      EXPECT_EQ(table, kSentinelTable);
      continue;
    }
    EXPECT_EQ(rows, c.Rows);
    ASSERT_NE(table, kSentinelTable);
    EXPECT_EQ(layout_test::NameOf(table[0]), std::string_view(c.FirstRow));
    // The same table as its own selector gives, not a copy.
    EXPECT_EQ(table, layout_test::TableOf(static_cast<UINTN>(c.Table)).Rows);
  }
}

TEST(GetSetupLayout, EachSelectorHasATableOfItsOwn) {
  for (UINTN a = 0; a < kSetupLayoutTableCount; ++a) {
    for (UINTN b = a + 1; b < kSetupLayoutTableCount; ++b) {
      EXPECT_NE(layout_test::TableOf(a).Rows, layout_test::TableOf(b).Rows) << a << " " << b;
    }
  }
}

TEST(SetupLayoutProtocolGuid, IsTheFourWordsLaidOutLittleEndian) {
  constexpr EFI_GUID kExpected = MakeGuid("3B423276-EAC6-49A5-BCAE-65CCCA4EA07C");
  static_assert(GuidEquals(kSetupLayoutProtocolGuid, kExpected));

  // The first three GUID groups are stored low byte first, so 3B423276 becomes 76 32 42 3B; the
  // last eight bytes keep their text order.
  const unsigned char kBytes[16] = {0x76, 0x32, 0x42, 0x3B, 0xC6, 0xEA, 0xA5, 0x49,
                                    0xBC, 0xAE, 0x65, 0xCC, 0xCA, 0x4E, 0xA0, 0x7C};
  EXPECT_EQ(std::memcmp(&kSetupLayoutProtocolGuid, kBytes, sizeof(kBytes)), 0);
}

TEST(SetupLayoutProtocolGuid, InterfaceCallsGetSetupLayout) {
  UINT16 rows = 0;
  const SetupLayoutRow* table = nullptr;
  ASSERT_EQ(kSetupLayoutProtocol.GetSetupLayout(2, &rows, &table), EFI_SUCCESS);
  EXPECT_EQ(rows, 53);
  EXPECT_EQ(table, layout_test::TableOf(2).Rows);
}

}  // namespace
