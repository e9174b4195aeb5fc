// Every SettingOverrideTable row of a setup variable names the bytes of the
// same field in the setup layout tables. The layouts are read from the
// descriptions that generate setup_layout_smm's tables, as data: the two
// drivers share no code.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "layout_description.h"
#include "vendor_policies/setting_override_table.h"

namespace {

// The field each row covers: a plain field (Count 0) or the elements
// Field[0] .. Field[Count-1] of an array; no layout for the rows of variables
// that the layout tables do not describe.
struct RowField {
  UINT64 ItemId;
  const char16_t* Variable;
  const char* Layout;  // description file, or null
  const char* Field;
  std::size_t Count;
};
constexpr RowField kRowFields[] = {
    {0x800000000000700B, u"Setup", "setup.layout", "Mt86ReportIndex", 0},
    {0x800000000000700C, u"Setup", "setup.layout", "Mt86ReportTotalCount", 0},
    {0x800000000000700D, u"Mt86Report1", nullptr, nullptr, 0},
    {0x800000000000700E, u"Mt86Report2", nullptr, nullptr, 0},
    {0x800000000000700F, u"Mt86Report3", nullptr, nullptr, 0},
    {0x8000000000007015, u"VARSTORE_OCMR_SETTINGS_NAME", nullptr, nullptr, 0},
    {0x8000000000007016, u"VARSTORE_OCMR_SETTINGS_NAME", nullptr, nullptr, 0},
    {0x8000000000007003, u"SaSetup", "sa_setup.layout", "VmdEnable", 0},
    {0x8000000000007005, u"SaSetup", "sa_setup.layout", "VmdPcieStorageMapping", 0},
    {0x8000000000007006, u"SaSetup", "sa_setup.layout", "VmdPort", 31},
    {0x8000000000007007, u"SaSetup", "sa_setup.layout", "VmdPortDev", 31},
    {0x8000000000007008, u"SaSetup", "sa_setup.layout", "VmdPortFunc", 31},
    {0x8000000100007009, u"Setup", "setup.layout", "CsmSupport", 0},
    {0x8000000000007011, u"Setup", "setup.layout", "M2_1Switch", 0},
    {0x8000000000007012, u"Setup", "setup.layout", "M2_2Switch", 0},
    {0x8000000000007013, u"Setup", "setup.layout", "M2_3Switch", 0},
    {0x8000000000007014, u"Setup", "setup.layout", "M2_4Switch", 0},
};
static_assert(std::size(kRowFields) == SETTING_OVERRIDE_ROWS);

setup_layout::LayoutTable ReadLayout(const std::string& file) {
  setup_layout::LayoutError error;
  auto table = setup_layout::ReadLayoutFile(std::string(SETUP_LAYOUT_TABLES_DIR) + "/" + file, error);
  if (!table) ADD_FAILURE() << error.Message;
  return table ? *table : setup_layout::LayoutTable{};
}

const setup_layout::LayoutRow* FindRow(const setup_layout::LayoutTable& table,
                                       const std::string& name) {
  auto row = std::find_if(table.Rows.begin(), table.Rows.end(),
                          [&](const setup_layout::LayoutRow& r) { return r.Name == name; });
  return row == table.Rows.end() ? nullptr : &*row;
}

TEST(SettingOverrideLayout, EachSetupRowCoversItsFieldInTheLayoutTables) {
  for (std::size_t i = 0; i < SETTING_OVERRIDE_ROWS; ++i) {
    const SettingOverrideRow& row = SettingOverrideTable[i];
    const RowField& field = kRowFields[i];
    SCOPED_TRACE(testing::Message() << "row " << i + 1 << " " << std::hex << row.ItemId);
    ASSERT_EQ(row.ItemId, field.ItemId);
    ASSERT_NE(row.VariableName, nullptr);
    ASSERT_EQ(std::u16string(row.VariableName), field.Variable);
    if (field.Layout == nullptr) continue;
    const setup_layout::LayoutTable table = ReadLayout(field.Layout);
    // The field, or its elements one after the other, span exactly the row.
    UINT64 next = row.Offset;
    const std::size_t elements = field.Count == 0 ? 1 : field.Count;
    for (std::size_t e = 0; e < elements; ++e) {
      const std::string name =
          field.Count == 0 ? field.Field : std::string(field.Field) + "[" + std::to_string(e) + "]";
      const setup_layout::LayoutRow* layout = FindRow(table, name);
      ASSERT_NE(layout, nullptr) << name;
      EXPECT_EQ(layout->Offset, next) << name;
      next = layout->Offset + layout->Size;
    }
    if (field.Count != 0) {
      EXPECT_EQ(FindRow(table, std::string(field.Field) + "[" + std::to_string(field.Count) + "]"),
                nullptr)
          << "the array has no more elements than the row covers";
    }
    EXPECT_EQ(next, row.Offset + row.Length);
    EXPECT_LE(next, table.StructureSize);
  }
  EXPECT_EQ(SettingOverrideTable[SETTING_OVERRIDE_ROWS].VariableName, nullptr);
}

}  // namespace
