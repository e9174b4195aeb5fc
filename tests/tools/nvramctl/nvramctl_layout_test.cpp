// nvramctl layout: the setup layout tables of a booted setup_layout_smm, as a
// user reads them, in text and JSON; the fields other code finds by offset.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unistd.h>

#include "tool_process.h"

namespace nvramctl_test {
namespace {

using Json = nlohmann::json;

// A final newline adds no empty line: "a\nb\n" gives two lines and empty text none. The row count
// and the one-line error checks depend on this.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct FieldCase {
  // Kept as text because it goes to the command line as it stands; the JSON check converts it to a
  // number.
  const char* Selector;
  const char* Name;
  std::uint64_t Offset;
  std::uint64_t Size;
};

// Fields the vendor setting policies read and write by these offsets.
const FieldCase kFields[] = {
    {"0", "Mt86ReportIndex", 3254, 1},  {"0", "CsmSupport", 3243, 1},
    {"0", "M2_4Switch", 3259, 1},       {"3", "VmdEnable", 250, 1},
    {"3", "VmdPort[30]", 281, 1},       {"3", "VmdPcieStorageMapping", 1001, 1},
    {"4", "RootPortDid", 3, 2},         {"2", "WatchDogTimerBios", 35, 2},
};

TEST(NvramctlLayout, LooksOneFieldUpInTextAndJson) {
  for (const FieldCase& c : kFields) {
    SCOPED_TRACE(std::string(c.Selector) + " " + c.Name);
    const ToolRun text = RunNvramctl({"layout", c.Selector, c.Name});
    ASSERT_EQ(text.ExitCode, 0) << text.Err;
    // The whole output is compared, so a heading or a second match would fail too.
    EXPECT_EQ(text.Out, std::string(c.Name) + ": offset " + std::to_string(c.Offset) + ", size " +
                            std::to_string(c.Size) + "\n");

    const ToolRun json = RunNvramctl({"layout", c.Selector, c.Name, "--json"});
    ASSERT_EQ(json.ExitCode, 0) << json.Err;
    const Json field = Json::parse(json.Out);
    // In JSON the selector, offset and size are numbers, not strings.
    EXPECT_EQ(field["selector"], std::stoi(c.Selector));
    EXPECT_EQ(field["name"], c.Name);
    EXPECT_EQ(field["offset"], c.Offset);
    EXPECT_EQ(field["size"], c.Size);
  }
}

TEST(NvramctlLayout, PrintsEveryRowOfATable) {
  const ToolRun run = RunNvramctl({"layout", "2"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::vector<std::string> lines = Lines(run.Out);
  // Fatal, since lines[0] and lines[2] are read next. Rows start at index 2, below the header and
  // the column names.
  ASSERT_EQ(lines.size(), 2u + 53u) << "header, column names, one line a row";
  EXPECT_EQ(lines[0], "table 2 (MeSetup): 53 rows, 55 bytes");

  std::istringstream first(lines[2]);
  std::string name;
  // Neither value is expected below, so a row that ends after its name leaves 99 and fails instead
  // of passing as offset 0.
  std::uint64_t offset = 99, size = 99;
  first >> name >> offset >> size;
  EXPECT_EQ(name, "MeSetupRevision");
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(size, 1u);
  // The last row must close the table: offset 54 plus size 1 is the 55 bytes of the header line.
  std::istringstream last(lines.back());
  last >> name >> offset >> size;
  EXPECT_EQ(name, "CseDataResilience");
  EXPECT_EQ(offset, 54u);
  EXPECT_EQ(size, 1u);
}

TEST(NvramctlLayout, JsonTableMatchesItsHeaderAndIsPacked) {
  const ToolRun run = RunNvramctl({"layout", "3", "--json"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const Json table = Json::parse(run.Out);
  EXPECT_EQ(table["selector"], 3);
  EXPECT_EQ(table["structure"], "SaSetup");
  EXPECT_EQ(table["rows"], 1018);
  EXPECT_EQ(table["size"], 1173);
  const Json& fields = table["fields"];
  ASSERT_EQ(fields.size(), 1018u);
  // The offset at which the next field must start. Each field has to begin where the one before it
  // ended, so a gap or an overlap shows at once, and the final sum must equal the table's size.
  std::uint64_t next = 0;
  for (const Json& field : fields) {
    // Fatal, because after one wrong offset the later rows would be held against a sum that no
    // longer fits.
    ASSERT_EQ(field["offset"].get<std::uint64_t>(), next) << field["name"];
    next += field["size"].get<std::uint64_t>();
  }
  EXPECT_EQ(next, 1173u);
}

TEST(NvramctlLayout, WithoutSelectorSummarisesTheFiveTables) {
  const ToolRun text = RunNvramctl({"layout"});
  ASSERT_EQ(text.ExitCode, 0) << text.Err;
  EXPECT_EQ(text.Out,
            "table 0 (Setup): 2432 rows, 3350 bytes\n"
            "table 1 (CpuSetup): 673 rows, 889 bytes\n"
            "table 2 (MeSetup): 53 rows, 55 bytes\n"
            "table 3 (SaSetup): 1018 rows, 1173 bytes\n"
            "table 4 (PchSetup): 1724 rows, 2039 bytes\n");

  const ToolRun json = RunNvramctl({"layout", "--json"});
  ASSERT_EQ(json.ExitCode, 0) << json.Err;
  const Json tables = Json::parse(json.Out)["tables"];
  // Guards the index 4 used below.
  ASSERT_EQ(tables.size(), 5u);
  EXPECT_EQ(tables[4]["structure"], "PchSetup");
  EXPECT_EQ(tables[4]["rows"], 1724);
}

TEST(NvramctlLayout, AnAbsentFieldFailsWithOneLineNamingIt) {
  // One past VmdPort[30], which kFields finds in the same table: the selector is valid and only
  // the name is absent, hence exit code 1 and not the 2 of a usage error.
  const ToolRun run = RunNvramctl({"layout", "3", "VmdPort[31]"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err, "nvramctl: no field 'VmdPort[31]' in table 3 (SaSetup)\n");
}

TEST(NvramctlLayout, ASelectorOutsideZeroToFourIsAUsageError) {
  // 5 is the first number past the tables. 256 would turn into 0 if it were cut to a byte, and
  // "03" is refused although its value is in range.
  for (const char* selector : {"5", "255", "256", "-1", "x", "03"}) {
    SCOPED_TRACE(selector);
    const ToolRun run = RunNvramctl({"layout", selector});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Out, "");
    // The message must quote the argument as typed, which tells "03" from "3".
    EXPECT_NE(run.Err.find(std::string("'") + selector + "'"), std::string::npos) << run.Err;
    EXPECT_EQ(Lines(run.Err).size(), 1u) << run.Err;
  }
}

// The layout driver boots on its own: no flash file is read or made, and a
// batch (one boot of the variable driver) refuses the command.
TEST(NvramctlLayout, NeedsNoFlashAndIsNoBatchLine) {
  // The process id keeps test processes running side by side apart; the directory is emptied first
  // in case an earlier process had the same id.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("nvramctl_layout_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ToolInput input;
  input.WorkingDirectory = dir.string();

  // Runs inside the empty directory, so a file the tool makes in its working directory is noticed.
  const ToolRun run = RunNvramctl({"layout", "0", "Mt86ReportIndex"}, input);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_TRUE(std::filesystem::is_empty(dir)) << "layout wrote a file";

  // The same input is used again, now with one batch line that works as a command of its own.
  input.Stdin = "layout 0\n";
  const ToolRun batch = RunNvramctl({"batch"}, input);
  EXPECT_EQ(batch.ExitCode, 2);
  EXPECT_NE(batch.Err.find("layout"), std::string::npos) << batch.Err;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace nvramctl_test
