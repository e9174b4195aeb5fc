// What the five tables must contain: row counts, structure sizes, rows by
// field size, first and last rows, the fields other code relies on by offset,
// the arrays with their element counts and the order of the named groups.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/setup_layout/layout_tables.h"

namespace {

using layout_test::Find;
using layout_test::IndexOf;
using layout_test::NameOf;
using layout_test::TableOf;

// Compares the tables behind selectors 0 to 4 with fixed expectations, so that a change to a row
// count, a structure size or a listed field fails a test. The tests fetch their table through
// TableOf and then go to rows by index or by name. One group pins totals and the edges of each
// table, others pin single fields, array lengths and prefix counts, and the last two pin the order
// of rows. A deliberate layout change can therefore need new numbers in several of the lists.
struct ExpectedRow {
  const char* Name;
  UINT64 Offset;
  UINT64 Size;  // 0: not fixed
};

// The figures of one structure depend on each other: RowsBySize adds up to Rows, and weighted by
// the byte sizes it gives StructureSize. They have to be changed together.
struct ExpectedShape {
  UINTN Selector;
  UINT16 Rows;
  UINT64 StructureSize;
  std::array<std::size_t, 4> RowsBySize;  // 1, 2, 4, 8 bytes
  std::array<ExpectedRow, 6> FirstRows;
  ExpectedRow LastRow;
};

// For selector 2, 51 one-byte and 2 two-byte rows make 53 rows and 51 + 4 = 55 bytes, and the last
// row, one byte at offset 54, ends at 55.
const ExpectedShape kShapes[] = {
    {0, 2432, 3350, {1630, 760, 34, 8},
     {{{"Numlock", 0, 1}, {"FastBoot", 1, 1}, {"FbSata", 2, 1}, {"FbVga", 3, 1}, {"FbUsb", 4, 1},
       {"FbPs2", 5, 1}}},
     {"PCIEWifiUSBBTPresent", 3349, 1}},
    {1, 673, 889, {509, 138, 26, 0},
     {{{"CpuSetupRevision", 0, 1}, {"Revision", 1, 1}, {"CpuRatio", 2, 1},
       {"CpuDefaultRatio", 3, 1}, {"CpuRatioOverride", 4, 1}, {"Peci", 5, 1}}},
     {"PerCoreDisable1[31]", 888, 1}},
    {2, 53, 55, {51, 2, 0, 0},
     {{{"MeSetupRevision", 0, 1}, {"Revision", 1, 1}, {"MeFirmwareInfo", 2, 1},
       {"MeImageType", 3, 1}, {"MeFwDowngrade", 4, 1}, {"CommsHubEnable", 5, 1}}},
     {"CseDataResilience", 54, 1}},
    {3, 1018, 1173, {927, 67, 20, 4},
     {{{"SaSetupRevision", 0, 1}, {"Revision", 1, 1}, {"BdatEnable", 2, 1},
       {"XmpProfileEnable", 3, 1}, {"MemoryVoltage", 4, 2}, {"DdrRefClk", 6, 1}}},
     {"LctCmdEyeWidth", 1171, 2}},
    {4, 1724, 2039, {1457, 243, 24, 0},
     {{{"PchSetupRevision", 0, 1}, {"Revision", 1, 1}, {"ExternalDma", 2, 1},
       {"RootPortDid", 3, 2}, {"DeepSxMode", 5, 1}, {"LanWakeFromDeepSx", 6, 1}}},
     {"PchXhciHsiiEnable", 2038, 1}},
};

// An expected size of 0 skips the size check. The offset is compared even when it is 0, since the
// first row of a table really sits there.
void ExpectRowAt(const SetupLayoutRow& row, const ExpectedRow& expected) {
  EXPECT_EQ(NameOf(row), std::string_view(expected.Name));
  EXPECT_EQ(row.Offset, expected.Offset) << expected.Name;
  if (expected.Size != 0) {
    EXPECT_EQ(row.Size, expected.Size) << expected.Name;
  }
}

TEST(SetupLayoutContents, CountsSizesFirstAndLastRowsMatchEachStructure) {
  for (const ExpectedShape& shape : kShapes) {
    SCOPED_TRACE("selector " + std::to_string(shape.Selector));
    const auto table = TableOf(shape.Selector);
    // A wrong count stops the test here, because the code below indexes the last row and the first
    // six.
    ASSERT_EQ(table.RowCount, shape.Rows);

    std::array<std::size_t, 4> bySize{};
    for (const SetupLayoutRow& row : table) {
      // A row of another size lands in no bucket, so it shows up as counts that fall short of the
      // expected ones.
      if (row.Size == 1) ++bySize[0];
      if (row.Size == 2) ++bySize[1];
      if (row.Size == 4) ++bySize[2];
      if (row.Size == 8) ++bySize[3];
    }
    EXPECT_EQ(bySize, shape.RowsBySize);

    const SetupLayoutRow& last = table.Rows[table.RowCount - 1];
    // Rows are packed in order, so the end of the last row is the size of the whole structure.
    EXPECT_EQ(last.Offset + last.Size, shape.StructureSize);
    ExpectRowAt(last, shape.LastRow);
    for (std::size_t i = 0; i < shape.FirstRows.size(); ++i) {
      ExpectRowAt(table.Rows[i], shape.FirstRows[i]);
    }
  }
}

// A zero offset or size in Row leaves that property unchecked, unlike in ExpectRowAt, where only
// the size can be left open.
struct NamedRow {
  UINTN Selector;
  ExpectedRow Row;
};

// Fields found by offset elsewhere (the vendor setting policies among them).
const NamedRow kNamedRows[] = {
    {0, {"SaveSetupProfileName[0]", 46, 2}},
    {0, {"SaveSetupProfileName[13]", 72, 2}},
    {0, {"StartOfSetupData", 78, 1}},
    {0, {"Revision", 79, 0}},
    {0, {"EndOfSetupData", 3023, 0}},
    {0, {"CsmSupport", 3243, 1}},
    {0, {"Mt86ReportIndex", 3254, 1}},
    {0, {"Mt86ReportTotalCount", 3255, 1}},
    {0, {"M2_1Switch", 3256, 1}},
    {0, {"M2_2Switch", 3257, 1}},
    {0, {"M2_3Switch", 3258, 1}},
    {0, {"M2_4Switch", 3259, 0}},
    {0, {"SdevXhciFirmwareHashDevice1[0]", 0, 8}},
    {1, {"PowerLimit1", 0, 4}},
    {1, {"PowerLimit2", 0, 4}},
    {1, {"PowerLimit3", 0, 4}},
    {1, {"PowerLimit4", 0, 4}},
    {2, {"WatchDogTimerOs", 33, 2}},
    {2, {"WatchDogTimerBios", 35, 2}},
    {3, {"VmdEnable", 250, 1}},
    {3, {"VmdPort[0]", 251, 1}},
    {3, {"VmdPort[30]", 281, 1}},
    {3, {"VmdPortDev[0]", 282, 1}},
    {3, {"VmdPortDev[30]", 312, 1}},
    {3, {"VmdPortFunc[0]", 313, 1}},
    {3, {"VmdPortFunc[30]", 343, 1}},
    {3, {"VmdPcieStorageMapping", 1001, 1}},
    {3, {"IbeccErrInjAddress", 1064, 8}},
    {3, {"IbeccErrInjMask", 1072, 8}},
    {3, {"EccErrInjAddress", 1132, 8}},
    {3, {"EccErrInjMask", 1140, 8}},
    {4, {"RootPortDid", 3, 2}},
};

// Offset 0 in the table above means "anywhere" for rows only their size pins.
TEST(SetupLayoutContents, NamedFieldsSitAtTheirOffsetsWithTheirSizes) {
  // The array rows in the list follow from their element size: SaveSetupProfileName[13] sits at 46
  // + 13 * 2 = 72 and VmdPort[30] at 251 + 30 = 281.
  for (const NamedRow& named : kNamedRows) {
    SCOPED_TRACE(std::string(named.Row.Name) + " in table " + std::to_string(named.Selector));
    // The Table is a temporary, but Find returns a pointer to the rows GetSetupLayout handed out
    // and not into the Table itself, so it outlives this statement.
    const SetupLayoutRow* row = Find(TableOf(named.Selector), named.Row.Name);
    ASSERT_NE(row, nullptr);
    if (named.Row.Offset != 0) {
      EXPECT_EQ(row->Offset, named.Row.Offset);
    }
    if (named.Row.Size != 0) {
      EXPECT_EQ(row->Size, named.Row.Size);
    }
  }
}

struct NamedArray {
  UINTN Selector;
  const char* Name;
  std::size_t Elements;
};

const NamedArray kArrays[] = {
    {0, "SaveSetupProfileName", 14},
    {0, "PcieRPDetectNonComplaint", 28},
    {0, "PciePFMemRsvd", 28},
    {0, "OlviHidePchPcieSpeedItem", 28},
    {0, "OlviHidePchPcieGen4", 28},
    {1, "StateRatio", 40},
    {1, "StateRatioMax16", 16},
    {1, "VrConfigEnable", 5},
    {1, "AcLoadline", 5},
    {1, "IccMax", 5},
    {1, "TdcCurrentLimit", 5},
    {1, "RatioLimitRatio", 8},
    {1, "AtomRatioLimitRatio", 8},
    {1, "PerCoreDisable1", 32},
    {3, "VmdPort", 31},
    {3, "VmdPortDev", 31},
    {3, "VmdPortFunc", 31},
    {4, "PchUsbHsPort", 16},
    {4, "PchUsbSsPort", 10},
    {4, "SataPort", 8},
};

TEST(SetupLayoutContents, ArraysHaveTheirElementCounts) {
  for (const NamedArray& array : kArrays) {
    SCOPED_TRACE(std::string(array.Name) + " in table " + std::to_string(array.Selector));
    const auto table = TableOf(array.Selector);
    const std::string name = array.Name;
    EXPECT_NE(Find(table, name + "[0]"), nullptr);
    // The last index must exist and the one after it must not, which fixes the count from both
    // sides: StateRatio has [39] but no [40]. The rows between are not looked up here.
    EXPECT_NE(Find(table, name + "[" + std::to_string(array.Elements - 1) + "]"), nullptr);
    EXPECT_EQ(Find(table, name + "[" + std::to_string(array.Elements) + "]"), nullptr);
  }
}

// Counts rows and not fields, so an array adds one for each of its elements. The match is
// case-sensitive.
std::size_t RowsStartingWith(const layout_test::Table& table, std::string_view prefix) {
  std::size_t count = 0;
  for (const SetupLayoutRow& row : table) {
    if (NameOf(row).starts_with(prefix)) ++count;
  }
  return count;
}

TEST(SetupLayoutContents, GroupSizesByPrefix) {
  EXPECT_EQ(RowsStartingWith(TableOf(0), "MipiCam_"), 957u);
  EXPECT_EQ(RowsStartingWith(TableOf(4), "Pcie"), 827u);
}

// MeSetup in full: every field in its order, all one byte but the two
// watchdog timers.
TEST(SetupLayoutContents, MeSetupHoldsItsFieldsInOrder) {
  const char* const kFields[] = {
      "MeSetupRevision", "Revision", "MeFirmwareInfo", "MeImageType", "MeFwDowngrade",
      "CommsHubEnable", "HeciTimeouts", "DidInitStat", "DisableCpuReplacedPolling",
      "DisableMessageCheck", "SkipMbpHob", "HeciCommunication2", "KtDeviceEnable",
      "DisableD0I3SettingForHeci", "MctpBroadcastCycle", "ChangeEps", "UnconfigOnRtcAvailable",
      "MeUnconfigOnRtcClear", "CoreBiosDoneEnabled", "EndOfPostMessage", "MeJhiSupport", "Amt",
      "AmtbxHotKeyPressed", "AmtbxSelectionScreen", "HideUnConfigureMeConfirm", "MebxDebugMsg",
      "UnConfigureMe", "AmtCiraRequest", "AmtCiraTimeout", "UsbProvision", "FwProgress",
      "AsfSensorsTable", "WatchDogEnabled", "WatchDogTimerOs", "WatchDogTimerBios",
      "MebxNonUiTextMode", "MebxUiTextMode", "MebxGraphicsMode", "ExtendMeMeasuredBoot",
      "AutoArbSvnCommit", "BiosReflash", "BiosSetup", "BiosPause", "SecureBootExposureToFw",
      "vProTbtDock", "MacPassThrough", "OcrBootHttps", "OcrBootPba", "OcrBootWinRe",
      "OcrAmtDisSecBoot", "EnableRpe", "RpeSsdEraseRealMode", "CseDataResilience"};
  const auto table = TableOf(2);
  // Equal lengths let the loop use one index for both lists.
  ASSERT_EQ(table.RowCount, std::size(kFields));
  for (std::size_t i = 0; i < table.RowCount; ++i) {
    EXPECT_EQ(NameOf(table.Rows[i]), std::string_view(kFields[i])) << "row " << i;
    // The prefix is long enough to keep out WatchDogEnabled, which is one byte.
    const bool watchdogTimer = NameOf(table.Rows[i]).starts_with("WatchDogTimer");
    EXPECT_EQ(table.Rows[i].Size, watchdogTimer ? 2u : 1u) << kFields[i];
  }
}

// Setup: the camera block lies before the end of the setup data; the
// reservations, the mapped fields, the board-maker options and the power-on
// options follow it in that order.
TEST(SetupLayoutContents, SetupGroupsAppearInOrder) {
  const auto table = TableOf(0);
  // A missing name is recorded as a failure and then gives index 0, so the test goes on and still
  // reports the remaining checks.
  const auto indexOf = [&](std::string_view name) {
    const auto index = IndexOf(table, name);
    EXPECT_TRUE(index.has_value()) << name;
    return index.value_or(0);
  };
  const std::size_t end = indexOf("EndOfSetupData");
  // Both first-row markers begin at RowCount, a value no row index reaches, so std::min settles on
  // the first camera row and firstPowerUp shows whether it has been set. lastCamera is overwritten
  // at each match and ends at the highest one.
  std::size_t firstCamera = table.RowCount;
  std::size_t lastCamera = 0;
  std::size_t firstPowerUp = table.RowCount;
  for (std::size_t i = 0; i < table.RowCount; ++i) {
    const std::string_view name = NameOf(table.Rows[i]);
    if (name.starts_with("MipiCam_")) {
      firstCamera = std::min(firstCamera, i);
      lastCamera = i;
    }
    if (name.starts_with("Powerup") && firstPowerUp == table.RowCount) firstPowerUp = i;
  }
  EXPECT_LT(indexOf("FbPs2"), firstCamera);
  EXPECT_LT(lastCamera, end);
  EXPECT_LT(end, indexOf("PcieRPDetectNonComplaint[0]"));
  // Index 27 is the last of 28 elements, so comparing it with the next array's [0] keeps the two
  // blocks apart.
  EXPECT_LT(indexOf("PcieRPDetectNonComplaint[27]"), indexOf("PciePFMemRsvd[0]"));
  EXPECT_LT(indexOf("PciePFMemRsvd[27]"), indexOf("CsmSupport"));
  const std::size_t lastMapped = indexOf("M2_4Switch");
  // Each of these options must lie between the mapped fields and the power-on options, but their
  // order among themselves is not checked.
  for (const char* boardOption :
       {"OlviHidePchPcieSpeedItem[0]", "OlviHidePchPcieGen4[0]", "OlviNvmeNativeDriverSupport",
        "OlviHddGptRecoveryPolicy", "OlviHddGptRecoveryUserAction", "OlviTarnwickFlag",
        "QuorvaneControl", "OLVIWifiEnable"}) {
    EXPECT_LT(lastMapped, indexOf(boardOption)) << boardOption;
    EXPECT_LT(indexOf(boardOption), firstPowerUp) << boardOption;
  }
  // With no Powerup row the marker would still be RowCount, and the upper bound in the loop above
  // would hold for every index.
  EXPECT_LT(firstPowerUp, table.RowCount) << "no power-on options";
}

}  // namespace
