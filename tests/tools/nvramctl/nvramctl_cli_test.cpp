// nvramctl run as a user runs it, on the committed example images.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "example_values.h"
#include "example_variables.h"
#include "host/guid_text.h"
#include "tool_process.h"

namespace nvramctl_test {
namespace {

using Json = nlohmann::json;

// A final newline adds no empty line: "a\nb\n" gives two entries and an empty string gives none.
// The error test relies on this to count the lines on stderr.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Lower-case digits, high half first, to match the data field of the tool's JSON: the byte 0x3A
// becomes "3a".
std::string HexOf(const nvimage::Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

// Parses a `list` line: "Name-GUID  0x00000007 NV|BS|RT  2 bytes  (store)".
struct ListLine {
  // Name and GUID joined by a hyphen, read up to the first blank, so a name containing a blank
  // would shift the fields after it.
  std::string Label;
  std::uint32_t Attributes = 0;
  std::uint64_t Size = 0;
};
// Splits on blanks and stops after the size; the attribute names are read only to step over them,
// and the store at the end is left unread.
ListLine ParseListLine(const std::string& line) {
  std::istringstream in(line);
  ListLine parsed;
  std::string attributes, names;
  in >> parsed.Label >> attributes >> names >> parsed.Size;
  // Base 16 accepts the 0x prefix, so "0x00000007" gives 7. stoul throws on text that is not a
  // number, which fails the test.
  parsed.Attributes = static_cast<std::uint32_t>(std::stoul(attributes, nullptr, 16));
  return parsed;
}

TEST(NvramctlList, ReportsEveryLiveVariableOnceInEnumerationOrder) {
  const ToolRun run = RunNvramctl({"list", ExampleImagePath()});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  const std::vector<ExampleVariable> expected = ExampleVolumeVariables();
  const std::vector<std::string> lines = Lines(run.Out);
  // Setup is in both stores but listed once; the deleted BootNext and the
  // unsigned OsIndications record are not listed at all.
  ASSERT_EQ(lines.size(), expected.size()) << run.Out;
  // Compared index by index, so the order must match as well as the contents; the size check above
  // keeps lines[i] in range.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ListLine line = ParseListLine(lines[i]);
    EXPECT_EQ(line.Label, expected[i].Name + "-" + expected[i].Guid);
    EXPECT_EQ(line.Attributes, expected[i].Attributes) << lines[i];
    EXPECT_EQ(line.Size, expected[i].Value.size()) << lines[i];
  }
  // Variables found only in the defaults store come after those of the main store, so the last
  // line must name that store.
  EXPECT_NE(lines.back().find("(StdDefaults)"), std::string::npos) << lines.back();
}

TEST(NvramctlList, JsonCarriesTheSameVariables) {
  const ToolRun run = RunNvramctl({"list", "--json", ExampleImagePath()});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const Json json = Json::parse(run.Out);
  const std::vector<ExampleVariable> expected = ExampleVolumeVariables();
  // Fatal on purpose, because the loop below indexes both lists with the same i.
  ASSERT_EQ(json["variables"].size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Json& v = json["variables"][i];
    EXPECT_EQ(v["name"], expected[i].Name);
    EXPECT_EQ(v["guid"], expected[i].Guid);
    EXPECT_EQ(v["status"], "EFI_SUCCESS");
    EXPECT_EQ(v["attributes"], expected[i].Attributes);
    EXPECT_EQ(v["size"], expected[i].Value.size());
    EXPECT_EQ(v["store"], expected[i].Store);
  }
}

TEST(NvramctlList, StoreOnlyReadsABareDefaultsImage) {
  // This image is a bare store without a firmware volume around it, so it is read with
  // --store-only; the error test below shows it refused without that option.
  const ToolRun run = RunNvramctl({"list", "--store-only", "--json", DefaultsImagePath()});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const Json json = Json::parse(run.Out);
  const std::vector<ExampleVariable> expected = DefaultsImageVariables();
  ASSERT_EQ(json["variables"].size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(json["variables"][i]["name"], expected[i].Name);
    EXPECT_EQ(json["variables"][i]["attributes"], expected[i].Attributes);
  }
}

// Every value, byte for byte, as GetVariable returns it: the current record of
// each chain, the main store's value before the defaults store's.
TEST(NvramctlGet, RawWritesTheExactValue) {
  for (const ExampleVariable& v : ExampleVolumeVariables()) {
    const ToolRun run = RunNvramctl({"get", "--raw", ExampleImagePath(), v.Name, v.Guid});
    ASSERT_EQ(run.ExitCode, 0) << v.Name << ": " << run.Err;
    // Built from iterators so that zero bytes in the value count too. The comparison also shows
    // that --raw adds no newline.
    EXPECT_EQ(run.Out, std::string(v.Value.begin(), v.Value.end())) << v.Name;
  }
  for (const ExampleVariable& v : DefaultsImageVariables()) {
    const ToolRun run =
        RunNvramctl({"get", "--raw", "--store-only", DefaultsImagePath(), v.Name, v.Guid});
    ASSERT_EQ(run.ExitCode, 0) << v.Name << ": " << run.Err;
    EXPECT_EQ(run.Out, std::string(v.Value.begin(), v.Value.end())) << v.Name;
  }
}

TEST(NvramctlGet, TimeoutShowsItsLatestUpdate) {
  const ToolRun text = RunNvramctl({"get", ExampleImagePath(), "Timeout", kGlobalGuidText});
  ASSERT_EQ(text.ExitCode, 0) << text.Err;
  EXPECT_NE(text.Out.find("0x00000007 NV|BS|RT"), std::string::npos) << text.Out;
  // The value is a little-endian 16-bit number, so the bytes 03 00 mean 3. The JSON below gives
  // the same bytes as "0300" with a size of 2.
  EXPECT_NE(text.Out.find("00000000  03 00 "), std::string::npos) << text.Out;

  // The GUID argument is accepted in lower case too.
  const ToolRun json = RunNvramctl(
      {"get", "--json", ExampleImagePath(), "Timeout", "8be4df61-93ca-11d2-aa0d-00e098032b8c"});
  ASSERT_EQ(json.ExitCode, 0) << json.Err;
  const Json value = Json::parse(json.Out);
  EXPECT_EQ(value["data"], "0300");
  EXPECT_EQ(value["size"], 2);
  EXPECT_EQ(value["attribute_names"], Json({"NV", "BS", "RT"}));
  EXPECT_EQ(value["store"], "main");
}

TEST(NvramctlGet, DefaultsStoreAnswersOnlyForWhatTheMainStoreLacks) {
  const std::string setup = host::FormatGuid(nvexample::kSetupGuid);
  const ToolRun run = RunNvramctl({"get", "--json", ExampleImagePath(), "UsbConfig", setup});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const Json value = Json::parse(run.Out);
  // UsbConfig shows the fallback: the answer names the defaults store, whereas Timeout above is
  // answered from main.
  EXPECT_EQ(value["store"], "StdDefaults");
  EXPECT_EQ(value["data"], HexOf(nvexample::UsbConfigDefaults()));
}

// Finds the record of a dump by its name (head records) or offset.
const Json& RecordNamed(const Json& store, const std::string& name) {
  for (const Json& r : store["records"]) {
    // Not every record need carry a name, and reading a missing key of a const JSON object is
    // undefined, so contains comes first. The first match wins.
    if (r.contains("name") && r["name"] == name) return r;
  }
  // A function returning a reference has nothing to return here, so it throws, and GoogleTest
  // reports that as a failure of the test. The references it does return point into the parsed
  // dump, which must outlive them.
  throw std::runtime_error("no record " + name);
}
const Json& RecordAt(const Json& store, std::uint64_t offset) {
  for (const Json& r : store["records"]) {
    if (r["offset"] == offset) return r;
  }
  throw std::runtime_error("no record at " + std::to_string(offset));
}

TEST(NvramctlDump, JsonDescribesVolumeRecordsChainsAndGuidTable) {
  const ToolRun run = RunNvramctl({"dump", "--json", ExampleImagePath()});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const Json dump = Json::parse(run.Out);

  const Json& volume = dump["volume"];
  EXPECT_EQ(volume["fv_length"], 0x10000);
  EXPECT_EQ(volume["header_size"], 72);
  // Records begin 24 bytes after the 72-byte volume header, the length of a firmware file header:
  // 72 + 24 = 96.
  EXPECT_EQ(volume["records_offset"], 96);
  EXPECT_TRUE(volume["file"]["is_nvram_file"]);
  // Erased flash reads as ones, so state bits are stored inverted: the complement of 0xF0 in one
  // byte is 0x0F.
  EXPECT_EQ(volume["file"]["state"]["stored"], 0xF0);
  EXPECT_EQ(volume["file"]["state"]["logical"], 0x0F);
  EXPECT_EQ(volume["file"]["state"]["meaning"], "in use");

  ASSERT_EQ(dump["stores"].size(), 2u);
  const Json& main = dump["stores"][0];
  EXPECT_EQ(main["name"], "main");
  EXPECT_EQ(main["flags"], 0x01);
  EXPECT_EQ(dump["stores"][1]["name"], "StdDefaults");
  EXPECT_EQ(dump["stores"][1]["flags"], 0x07);

  // Timeout: head and two updates, the last one current.
  const Json& timeout = RecordNamed(main, "Timeout");
  // Stays null when no chain starts at the record's offset, and the assertion after the loop stops
  // the test before it is dereferenced.
  const Json* chain = nullptr;
  for (const Json& c : main["chains"]) {
    if (c["head"] == timeout["offset"]) chain = &c;
  }
  ASSERT_NE(chain, nullptr);
  ASSERT_EQ((*chain)["records"].size(), 3u);
  // Both sides are record offsets. With three records in the chain, index 2 is the newest, so the
  // head itself must not be marked current and the record at that offset must be.
  EXPECT_EQ((*chain)["current"], (*chain)["records"][2]);
  EXPECT_FALSE(timeout["current"]);
  EXPECT_TRUE(RecordAt(main, (*chain)["records"][2])["current"]);

  // db: a 43-byte head trailer and an 11-byte update trailer with a later stamp.
  const Json& db = RecordNamed(main, "db");
  // The update's trailer is 43 - 11 = 32 bytes shorter than this one, and its auth_digest is null.
  EXPECT_EQ(db["trailer"]["ext_size"], 43);
  EXPECT_EQ(db["trailer"]["ext_flags"], 0x20);
  EXPECT_EQ(db["trailer"]["auth_stamp"], nvexample::kProvisionedAt);
  // Checked before the conversion below, since get on a null value would throw.
  ASSERT_TRUE(db["next"].is_number());
  // The next field counts from the record's own offset, not from the start of the image: a record
  // at 1000 with next 60 is continued at 1060.
  const Json& dbUpdate =
      RecordAt(main, db["offset"].get<std::uint64_t>() + db["next"].get<std::uint64_t>());
  EXPECT_EQ(dbUpdate["kind"], "update");
  EXPECT_EQ(dbUpdate["trailer"]["ext_size"], 11);
  EXPECT_EQ(dbUpdate["trailer"]["auth_stamp"], nvexample::kDbUpdatedAt);
  EXPECT_TRUE(dbUpdate["trailer"]["auth_digest"].is_null());

  // A deleted record keeps its name in the dump, so it can be found here although list and get no
  // longer report it.
  EXPECT_EQ(RecordNamed(main, "BootNext")["kind"], "deleted");
  // The Greek letter does not fit a single-byte character, so this name has to be stored as UCS-2.
  EXPECT_TRUE(RecordNamed(main, "FanΔT")["ucs2_name"]);
  const Json& inlineGuid = RecordNamed(main, "ConsoleRedirection");
  // A null index means the record holds its GUID itself instead of pointing into the store's GUID
  // table; the tool must still report the full GUID.
  EXPECT_TRUE(inlineGuid["guid_index"].is_null());
  EXPECT_EQ(inlineGuid["guid"], "1ED0A40B-0901-45F2-A7F1-53A75027F79E");
  // The last record's write stopped before its signature: stepped over, and
  // FreeStart lies behind it.
  const Json& last = main["records"].back();
  EXPECT_EQ(last["kind"], "invalid");
  // Free space begins right behind the last record even though that one is invalid, so its bytes
  // are not offered for reuse.
  EXPECT_EQ(main["free_start"],
            last["offset"].get<std::uint64_t>() + last["size"].get<std::uint64_t>());
  EXPECT_TRUE(main["free_erased"]);

  ASSERT_EQ(main["guid_table"].size(), 6u);
  EXPECT_EQ(main["guid_table"][0]["guid"], kGlobalGuidText);
  // The first table entry fills the last 16 bytes of the 0x10000-byte volume, one GUID in length:
  // it starts at 0xFFF0.
  EXPECT_EQ(main["guid_table"][0]["offset"], 0x10000 - 16);
  EXPECT_EQ(dump["stores"][1]["guid_table"].size(), 1u);
}

TEST(NvramctlDump, TextNamesTheFileStateAndEveryRecordKind) {
  const ToolRun run = RunNvramctl({"dump", ExampleImagePath()});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // Each text only has to occur somewhere in the output, so the order and layout of the dump can
  // change without failing this test.
  for (const char* expected :
       {"stored 0xF0, logical 0x0F: in use", "active", "deleted", "update in the chain of",
        "invalid: signature not programmed", "Store \"StdDefaults\": flags 0x07"}) {
    EXPECT_NE(run.Out.find(expected), std::string::npos) << expected;
  }
}

TEST(NvramctlDump, StoreOnlyHasNoVolume) {
  const ToolRun run = RunNvramctl({"dump", "--json", "--store-only", DefaultsImagePath()});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const Json dump = Json::parse(run.Out);
  // The key is null for a bare store, so there are no volume details to read, and the single store
  // is the first entry of the list.
  EXPECT_TRUE(dump["volume"].is_null());
  ASSERT_EQ(dump["stores"].size(), 1u);
  EXPECT_EQ(dump["stores"][0]["flags"], 0x07);
  EXPECT_EQ(dump["stores"][0]["records"].size(), 2u);
}

struct FailureCase {
  const char* What;
  std::vector<std::string> Args;
  // 1 when the arguments are well formed but the image or variable cannot be read or found; 2 when
  // the command line itself is wrong.
  int ExitCode;
  const char* Message;  // part of the one line on stderr
};

TEST(NvramctlErrors, FailuresPrintOneLineAndExitNonZero) {
  const std::string image = ExampleImagePath();
  // Some inputs fail for one small reason. The defaults image lacks a volume header, and
  // --store-only is left out on purpose. The GUID with a stray character has the right length but
  // ends in G, which is not a hex digit. The four bytes after "Fan" are one UTF-8 character above
  // U+FFFF, which a 16-bit UCS-2 unit cannot hold.
  const FailureCase cases[] = {
      {"missing file", {"list", "/nonexistent/nvram.bin"}, 1, "cannot open the image file: No such file"},
      {"directory", {"dump", NVRAM_EXAMPLES_DIR}, 1, "is a directory"},
      {"no volume header", {"list", DefaultsImagePath()}, 1, "not an NVRAM image"},
      {"text file", {"dump", NVRAM_EXAMPLES_DIR "/CMakeLists.txt"}, 1, "not an NVRAM image"},
      {"unknown variable", {"get", image, "NoSuchVariable", kGlobalGuidText}, 1, "EFI_NOT_FOUND"},
      {"wrong GUID",
       {"get", image, "Timeout", "BEFE00EE-ED31-4592-A0A3-1A0E4B64B3CE"},
       1,
       "EFI_NOT_FOUND"},
      {"deleted variable", {"get", image, "BootNext", kGlobalGuidText}, 1, "EFI_NOT_FOUND"},
      {"unsigned record", {"get", image, "OsIndications", kGlobalGuidText}, 1, "EFI_NOT_FOUND"},
      {"malformed GUID", {"get", image, "Timeout", "8BE4DF61-93CA-11D2-AA0D"}, 2, "malformed GUID"},
      {"GUID with a stray character",
       {"get", image, "Timeout", "8BE4DF61-93CA-11D2-AA0D-00E098032B8G"},
       2,
       "malformed GUID"},
      {"name beyond UCS-2",
       {"get", image, "Fan\xF0\x9F\x98\x80", kGlobalGuidText},
       2,
       "malformed variable name"},
      {"raw and json",
       {"get", "--raw", "--json", image, "Timeout", kGlobalGuidText},
       2,
       "excludes"},
      {"no subcommand", {}, 2, "nvramctl: "},
  };
  // The checks are non-fatal and carry the case's name, so one failing case does not hide the ones
  // after it.
  for (const FailureCase& c : cases) {
    const ToolRun run = RunNvramctl(c.Args);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << c.What << ": " << run.Err;
    // A failed command must leave stdout empty, so that whatever reads its output does not take an
    // error for data.
    EXPECT_EQ(run.Out, "") << c.What;
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << c.What << ": " << run.Err;
    EXPECT_EQ(Lines(run.Err).size(), 1u) << c.What << ": " << run.Err;
  }
}

}  // namespace
}  // namespace nvramctl_test
