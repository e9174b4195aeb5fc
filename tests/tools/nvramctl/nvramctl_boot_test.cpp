// nvramctl's booted commands, run as a user runs them: each invocation boots
// the emulated platform on the flash file and reaches the driver through
// communication SMIs only.
#include <fstream>
#include <nlohmann/json.hpp>

#include "booted_tool_fixture.h"
#include "example_variables.h"

namespace nvramctl_test {
namespace {

using Json = nlohmann::json;

// Checks the tool from outside by its exit status, stdout and stderr. State passes from one
// command to the next through the flash file, so a test writes with one invocation and reads the
// result back with another. RunOk stands where success is expected, Run where the failure itself
// is examined. The layout and power-cut tests also measure or copy the flash file between
// invocations, so their steps must stay in order. HasLineStarting matches only at the start of a
// line, so a name inside a longer line does not count.
bool HasLineStarting(const std::string& text, const std::string& start) {
  for (const std::string& line : Lines(text)) {
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
}

TEST_F(BootedToolTest, FirstRunMakesTheFlashFileAndTheDriverAppliesTheBuildTimeDefaults) {
  const std::string out = RunOk({"list"});
  // Asserted first because file_size throws when the file does not exist.
  ASSERT_TRUE(std::filesystem::exists(FlashFile()));
  EXPECT_EQ(std::filesystem::file_size(FlashFile()), 512u * 1024) << "two regions of 0x40000";
  // The trailing space ends the Name-GUID column, so a longer label with the same beginning would
  // not match.
  for (const char* variable : {"StdDefaults-4599D26F-1A11-49B8-B91F-858745CFF824 ",
                               "MfgDefaults-4599D26F-1A11-49B8-B91F-858745CFF824 ",
                               "ConsoleRedirection-1ED0A40B-0901-45F2-A7F1-53A75027F79E "}) {
    EXPECT_TRUE(HasLineStarting(out, variable)) << variable << "\n" << out;
  }
  // A variable that only has a build-time default reads it (Timeout u16:5).
  EXPECT_EQ(RunOk({"get", "--raw", "Timeout", kGlobalGuidText}), std::string("\x05\x00", 2));
}

struct LayoutCase {
  const char* What;
  // Args[1] must be the flash file's name, because the test builds both the path and the
  // mismatching run from it.
  std::vector<std::string> Args;
  // Size of the whole file, the region size times one or two regions: two of 0x20000 give 0x40000,
  // and a single 64K gives 0x10000.
  std::uintmax_t FileSize;
};

TEST_F(BootedToolTest, TheRegionOptionsShapeANewFileAndMustMatchAnExistingOne) {
  const LayoutCase cases[] = {
      {"single region", {"--flash", "one.fd", "--single-region"}, 0x40000},
      {"smaller regions", {"--flash", "small.fd", "--region-size", "0x20000"}, 0x40000},
      {"K suffix", {"--flash", "k.fd", "--region-size", "64K", "--single-region"}, 0x10000},
  };
  for (const LayoutCase& c : cases) {
    std::vector<std::string> args = c.Args;
    args.push_back("list");
    const std::string out = RunOk(args);
    EXPECT_TRUE(HasLineStarting(out, "StdDefaults-")) << c.What;
    EXPECT_EQ(std::filesystem::file_size(Dir() / args[1]), c.FileSize) << c.What;
    // The same layout boots the file again; another is refused in one line.
    RunOk(args);
    // Two regions of 0x30000 would need 0x60000 bytes, a size none of the cases has, so this must
    // fail for each of them.
    const ToolRun mismatch = Run({"--flash", args[1], "--region-size", "0x30000", "list"});
    EXPECT_EQ(mismatch.ExitCode, 1) << c.What;
    EXPECT_EQ(mismatch.Out, "") << c.What;
    EXPECT_EQ(Lines(mismatch.Err).size(), 1u) << c.What << ": " << mismatch.Err;
    EXPECT_NE(mismatch.Err.find(std::to_string(c.FileSize) + " bytes"), std::string::npos)
        << mismatch.Err;
  }
  const ToolRun malformed = Run({"--region-size", "0x1234", "list"});
  // Exit status 2 marks a bad argument, 1 a command that failed while running. The cases above
  // used other file names, so the default flash file would exist only if this run had booted.
  EXPECT_EQ(malformed.ExitCode, 2) << malformed.Err;
  EXPECT_FALSE(std::filesystem::exists(FlashFile())) << "nothing booted";
}

TEST_F(BootedToolTest, SetGetAndDeleteLastAcrossInvocations) {
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the tool opens the file. Binary mode and the explicit length of 3 keep the leading zero byte
  // and the rest unchanged.
  std::ofstream(Dir() / "value.bin", std::ios::binary) << std::string("\x00\xFF\x10", 3);
  struct SetCase {
    std::vector<std::string> Value;
    std::string Expected;
  };
  // Each case overwrites the same variable with a value of another length, and the last one, 00 ff
  // 10, is what the JSON check after the loop reads.
  const SetCase cases[] = {
      {{"--data", "0102ab"}, "\x01\x02\xab"},
      {{"--string", "two words"}, "two words"},
      {{"--file", (Dir() / "value.bin").string()}, std::string("\x00\xFF\x10", 3)},
  };
  for (const SetCase& c : cases) {
    std::vector<std::string> set = {"set", "Probe", kTestGuid, "--attrs", "NV,BS,RT"};
    set.insert(set.end(), c.Value.begin(), c.Value.end());
    const std::string out = RunOk(set);
    EXPECT_NE(out.find("EFI_SUCCESS"), std::string::npos) << out;
    EXPECT_EQ(RunOk({"get", "--raw", "Probe", kTestGuid}), c.Expected) << c.Value[0];
  }
  const Json value = Json::parse(RunOk({"get", "--json", "Probe", kTestGuid}));
  EXPECT_EQ(value["status"], "EFI_SUCCESS");
  EXPECT_EQ(value["attributes"], 7);
  EXPECT_EQ(value["data"], "00ff10");

  RunOk({"delete", "Probe", kTestGuid});
  const ToolRun gone = Run({"get", "Probe", kTestGuid});
  EXPECT_EQ(gone.ExitCode, 1);
  EXPECT_EQ(gone.Out, "");
  EXPECT_NE(gone.Err.find("EFI_NOT_FOUND"), std::string::npos) << gone.Err;
  EXPECT_EQ(Lines(gone.Err).size(), 1u) << gone.Err;
  EXPECT_FALSE(HasLineStarting(RunOk({"list"}), "Probe-"));
  // The JSON form reports the failing status too.
  const ToolRun json = Run({"--json", "get", "Probe", kTestGuid});
  EXPECT_EQ(json.ExitCode, 1);
  EXPECT_EQ(Json::parse(json.Out)["status"], "EFI_NOT_FOUND");
}

TEST_F(BootedToolTest, AppendAddsToTheValueWithTheVariablesOwnAttributes) {
  RunOk({"set", "Log", kTestGuid, "--attrs", "NV,BS", "--string", "ab"});
  const Json appended =
      Json::parse(RunOk({"append", "--json", "Log", kTestGuid, "--string", "cd"}));
  EXPECT_EQ(appended["status"], "EFI_SUCCESS");
  EXPECT_EQ(appended["attribute_names"], Json({"NV", "BS", "AP"}));
  RunOk({"append", "Log", kTestGuid, "--attrs", "NV,BS", "--data", "6566"});
  const Json value = Json::parse(RunOk({"get", "--json", "Log", kTestGuid}));
  EXPECT_EQ(value["data"],
            "61626364"
            "6566");
  // The request carried 0x43, append being 0x40, but the stored variable still reads NV plus BS, 1
  // + 2 = 3.
  EXPECT_EQ(value["attributes"], 3) << "the append bit is not stored";

  // Without --attrs the attributes come from the variable, which must exist.
  const ToolRun missing = Run({"append", "Nothing", kTestGuid, "--data", "01"});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_NE(missing.Err.find("EFI_NOT_FOUND"), std::string::npos) << missing.Err;
  EXPECT_NE(missing.Err.find("--attrs"), std::string::npos) << missing.Err;
}

TEST_F(BootedToolTest, QueryReportsTheStorageTheDriverHasLeft) {
  const Json before = Json::parse(RunOk({"query", "--json"}));
  EXPECT_EQ(before["status"], "EFI_SUCCESS");
  EXPECT_EQ(before["attribute_names"], Json({"NV", "BS", "RT"})) << "the default attributes";
  const std::uint64_t maximum = before["maximum_variable_storage_size"];
  const std::uint64_t remaining = before["remaining_variable_storage_size"];
  const std::uint64_t largest = before["maximum_variable_size"];
  EXPECT_GT(remaining, 0u);
  EXPECT_LT(remaining, maximum) << "the defaults take room";
  EXPECT_GT(largest, 0u);
  EXPECT_LE(largest, maximum);

  // Two hex digits make a byte, so 2000 digits store 1000 bytes of 0xAA; with the record's own
  // overhead the remaining size must fall by at least 1000.
  RunOk({"set", "Big", kTestGuid, "--attrs", "NV,BS,RT", "--data", std::string(2000, 'a')});
  const Json after = Json::parse(RunOk({"--json", "query", "--attrs", "0x7"}));
  EXPECT_EQ(after["maximum_variable_storage_size"], maximum);
  EXPECT_LE(after["remaining_variable_storage_size"].get<std::uint64_t>(), remaining - 1000);

  const std::string text = RunOk({"query"});
  for (const char* field :
       {"maximum variable storage", "remaining variable storage", "maximum variable size"}) {
    EXPECT_NE(text.find(field), std::string::npos) << text;
  }
  const ToolRun refused = Run({"query", "--attrs", "0"});
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_NE(refused.Err.find("EFI_INVALID_PARAMETER"), std::string::npos) << refused.Err;
}

// The bytes of a GetVariable block for Timeout with `room` bytes of data.
std::string GetTimeoutBlock(int room) {
  // Function 0xC000000000000000, the GUID in its in-memory byte order,
  // attributes, reserved, NameSize 16, DataSize, then the name.
  std::string hex =
      "00000000000000c0"
      "61dfe48bca93d211aa0d00e098032b8c"
      "00000000"
      "00000000"
      "1000000000000000";
  // Callers pass 4 or 0, the two values for which DataSize and the bytes appended below agree.
  hex += room == 4 ? "0400000000000000" : "0000000000000000";
  // Timeout and its terminator are 8 UTF-16 units, the 16 bytes that NameSize declares.
  hex += "540069006d0065006f00750074000000";
  hex += std::string(static_cast<std::size_t>(room) * 2, '0');
  return hex;
}

TEST_F(BootedToolTest, SmiSendsTheBufferByteForByteAndShowsWhatCameBack) {
  const std::string request = GetTimeoutBlock(4);
  const std::vector<std::string> lines = Lines(RunOk({"smi", request}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "EFI_SUCCESS");
  // The status replaced the function code; attributes, size 2 and the value came back.
  std::string expected = request;
  // Positions count hex digits, two per byte: the function code or status is at 0, attributes at
  // byte 24 (digit 48) and DataSize at byte 40 (digit 80). The data is the last 8 digits; only its
  // first two bytes change, to 05 00, and the unused two stay zero.
  expected.replace(0, 16, "0000000000000000");
  expected.replace(48, 8, "07000000");
  expected.replace(80, 16, "0200000000000000");
  expected.replace(expected.size() - 8, 4, "0500");
  EXPECT_EQ(lines[1], expected);

  // No room: an error status is printed the same way, and the exit status says it failed.
  const ToolRun small = Run({"smi", GetTimeoutBlock(0)});
  EXPECT_EQ(small.ExitCode, 1);
  ASSERT_EQ(Lines(small.Out).size(), 2u) << small.Out;
  EXPECT_EQ(Lines(small.Out)[0], "EFI_BUFFER_TOO_SMALL");

  // Fewer than 8 bytes get no answer: the buffer comes back as it went.
  const ToolRun seven = Run({"smi", "01 02 03 04 05 06 07"});
  // The status takes the first 8 bytes of the buffer, so 7 bytes have no place for one. Spaces
  // between the hex digits are accepted and do not appear in the output.
  EXPECT_EQ(seven.ExitCode, 1);
  const std::vector<std::string> unanswered = Lines(seven.Out);
  ASSERT_EQ(unanswered.size(), 2u) << seven.Out;
  EXPECT_NE(unanswered[0].find("no answer"), std::string::npos) << unanswered[0];
  EXPECT_EQ(unanswered[1], "01020304050607");
  const Json json = Json::parse(Run({"--json", "smi", "01020304050607"}).Out);
  EXPECT_FALSE(json["answered"]);
  EXPECT_TRUE(json["status"].is_null());
}

TEST_F(BootedToolTest, APowerCutFailsTheWriteAndTheNextBootReadsOldOrNew) {
  RunOk({"set", "Counter", kTestGuid, "--attrs", "NV,BS,RT", "--data", "01010101"});
  const std::filesystem::path baseline = Dir() / "baseline.fd";
  std::filesystem::copy_file(FlashFile(), baseline);
  // Each cut must start from the same flash bytes, since the runs before it leave the file
  // changed. Without overwrite_existing the copy would fail on the existing file.
  const auto restore = [&] {
    std::filesystem::copy_file(baseline, FlashFile(),
                               std::filesystem::copy_options::overwrite_existing);
  };
  const std::vector<std::string> update = {"set",      "Counter", kTestGuid, "--attrs",
                                           "NV,BS,RT", "--data",  "02020202"};
  const auto withCut = [&](std::uint64_t bytes) {
    std::vector<std::string> args = {"--power-cut-after", std::to_string(bytes)};
    args.insert(args.end(), update.begin(), update.end());
    return Run(args);
  };

  // A cut beyond what the update programs does not happen, and says how much it took.
  const ToolRun whole = withCut(1000000);
  ASSERT_EQ(whole.ExitCode, 0) << whole.Err;
  const std::string said = "programmed only ";
  const std::size_t at = whole.Err.find(said);
  ASSERT_NE(at, std::string::npos) << whole.Err;
  const std::uint64_t programmed = std::stoull(whole.Err.substr(at + said.size()));
  // More than 4 bytes keeps the four cuts below distinct: with 5 they are 0, 1, 2 and 4.
  ASSERT_GT(programmed, 4u);
  EXPECT_EQ(RunOk({"get", "--raw", "Counter", kTestGuid}), "\x02\x02\x02\x02");

  for (const std::uint64_t cut :
       {std::uint64_t{0}, std::uint64_t{1}, programmed / 2, programmed - 1}) {
    restore();
    const ToolRun failed = withCut(cut);
    EXPECT_EQ(failed.ExitCode, 1) << cut;
    EXPECT_NE(failed.Err.find("EFI_DEVICE_ERROR"), std::string::npos) << cut << ": " << failed.Err;
    EXPECT_NE(failed.Err.find("power cut after"), std::string::npos) << failed.Err;

    // The next boot recovers: the old value or the new, and the rest intact.
    const std::string value = RunOk({"get", "--raw", "Counter", kTestGuid});
    // A mixture such as 02 02 01 01 would mean that a half-written value was taken as valid.
    EXPECT_TRUE(value == "\x01\x01\x01\x01" || value == "\x02\x02\x02\x02") << "cut after " << cut;
    EXPECT_TRUE(HasLineStarting(RunOk({"list"}), "StdDefaults-")) << "cut after " << cut;
    // The recovered flash must also accept another write.
    RunOk({"set", "Counter", kTestGuid, "--attrs", "NV,BS,RT", "--data", "03"});
  }
}

TEST_F(BootedToolTest, ANonSuccessEntryStatusIsAnErrorNamingIt) {
  // Memory-only mode loads flash read-only: erased flash holds no store to load.
  const ToolRun run = Run({"--mode", "MEMORY_ONLY", "list"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_NE(run.Err.find("entry point returned EFI_VOLUME_CORRUPTED"), std::string::npos)
      << run.Err;
  // Once a normal boot has formatted the flash, the same mode starts.
  RunOk({"list"});
  // 0x8 is the numeric form of MEMORY_ONLY.
  EXPECT_TRUE(HasLineStarting(RunOk({"--mode", "0x8", "list"}), "StdDefaults-"));
}

TEST_F(BootedToolTest, DumpReadsTheFlashFilesCurrentRegionWithoutBooting) {
  const ToolRun missing = Run({"dump"});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_NE(missing.Err.find("no such flash file"), std::string::npos) << missing.Err;
  EXPECT_FALSE(std::filesystem::exists(FlashFile())) << "dump never boots";

  RunOk({"set", "Probe", kTestGuid, "--attrs", "NV,BS,RT", "--data", "2a"});
  const Json dump = Json::parse(RunOk({"dump", "--json"}));
  // The file holds two regions, 0x80000 bytes, but dump reports only the current one, here the
  // first.
  EXPECT_EQ(dump["file_size"], 0x40000) << "one region";
  EXPECT_EQ(dump["region_offset"], 0);
  bool found = false;
  for (const Json& record : dump["stores"][0]["records"]) {
    // The key is tested first because a const nlohmann object must not be indexed with a key it
    // lacks, and a record may carry no name.
    found = found || (record.contains("name") && record["name"] == "Probe");
  }
  EXPECT_TRUE(found) << "the record the set wrote";
}

TEST_F(BootedToolTest, TheOfflineFormsReadAnImageAndLeaveTheFlashFileAlone) {
  const std::string out = RunOk({"list", ExampleImagePath()});
  EXPECT_EQ(Lines(out).size(), ExampleVolumeVariables().size()) << out;
  // The image holds 3 while the driver's build-time default is 5, so the value shows which source
  // was read.
  EXPECT_EQ(RunOk({"get", "--raw", ExampleImagePath(), "Timeout", kGlobalGuidText}),
            std::string("\x03\x00", 2));
  EXPECT_FALSE(std::filesystem::exists(FlashFile()));
  const ToolRun storeOnly = Run({"list", "--store-only"});
  EXPECT_EQ(storeOnly.ExitCode, 2) << "--store-only needs an IMAGE";
}

}  // namespace
}  // namespace nvramctl_test
