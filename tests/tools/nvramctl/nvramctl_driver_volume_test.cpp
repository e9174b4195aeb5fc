// `dump` of the built firmware volume of both drivers lists its files, their
// sections and UI names with checksums that hold; on copies damaged in one
// place it names that place and keeps what is still readable.
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>

#include "booted_tool_fixture.h"

namespace nvramctl_test {
namespace {

using Json = nlohmann::json;

// A path that cannot be opened gives an empty string rather than an error, because the iterator
// over the failed stream starts at its end. A missing image would then show up below as a size
// mismatch.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

using DriverVolumeDumpTest = BootedToolTest;

// The same built volume is dumped twice: the text form is searched for fragments, the JSON form is
// checked field by field.
TEST_F(DriverVolumeDumpTest, ListsEveryFileWithItsSectionsAndNames) {
  const std::string text = RunOk({"dump", NVRAM_DRIVERS_VOLUME});
  // Fragments with "\n  type" tie a file's GUID to the type printed on the very next line. The
  // section sizes include their 4-byte header: "variable_smm" is 12 characters plus a terminator
  // at 2 bytes each, so 26 + 4 = 30. The longer dependency has two PUSH of 1 + 16 bytes, AND and
  // END, so 34 + 2 + 4 = 40.
  for (const char* part : {
           "firmware volume of FFS files",
           "FileSystemGuid   8C8CE578-8A3D-4F1C-9935-896185C32DD3 (firmware file system 2)",
           "HeaderLength     72, checksum holds",
           ": 2997D4FB-D893-4512-96A9-5D8A84345110\n  type MM (0x0A)",
           ": 634B6365-13FC-4522-A560-14EF4B64C125\n  type MM (0x0A)",
           ": 9221315B-30BB-46B5-813E-1B1BF4712BD3\n  type FREEFORM (0x02)",
           "USER_INTERFACE (0x15), 30 bytes: \"variable_smm\"",
           "\"setup_layout_smm\"",
           "MM_DEPEX (0x1C), 40 bytes: PUSH 00FED7C6-AD32-4793-8194-D2D241A33F10 PUSH "
           "DA473D7F-4B31-4D63-92B7-3D905EF84B84 AND END",
           "MM_DEPEX (0x1C), 6 bytes: TRUE END",
       }) {
    EXPECT_TRUE(Contains(text, part)) << part << "\n" << text;
  }

  const Json dump = Json::parse(RunOk({"dump", NVRAM_DRIVERS_VOLUME, "--json"}));
  EXPECT_EQ(dump["layout"], "firmware-files");
  EXPECT_EQ(dump["volume"]["checksum_ok"], true);
  EXPECT_EQ(dump["volume"]["fv_length"], dump["file_size"]);
  EXPECT_TRUE(dump["files_malformed"].is_null());
  EXPECT_EQ(dump["free_space"]["erased"], true);
  // Fatal on a mismatch, since the loop below indexes exactly three files.
  ASSERT_EQ(dump["files"].size(), 3u);
  // A null name stands for a file without a user interface section. It also selects which section
  // is measured at the end of the loop.
  const char* names[] = {"variable_smm", "setup_layout_smm", nullptr};
  const std::size_t images[] = {ReadFile(VARIABLE_SMM_IMAGE_FILE).size(),
                                ReadFile(SETUP_LAYOUT_SMM_IMAGE_FILE).size(),
                                ReadFile(NVRAM_BUILD_DEFAULTS_IMAGE).size()};
  for (std::size_t i = 0; i < 3; ++i) {
    const Json& file = dump["files"][i];
    SCOPED_TRACE(file.dump());
    EXPECT_EQ(file["header_checksum_ok"], true);
    EXPECT_EQ(file["data_checksum"], "holds");
    // Files in a firmware volume start on 8-byte boundaries, whatever length the file before them
    // has.
    EXPECT_EQ(file["offset"].get<std::uint64_t>() % 8, 0u);
    if (names[i] != nullptr) {
      EXPECT_EQ(file["ui_name"], names[i]);
    } else {
      EXPECT_TRUE(file["ui_name"].is_null());
    }
    // The section holding the image or defaults: its header and those bytes.
    const Json& payload = file["sections"][names[i] != nullptr ? 1 : 0];
    // In the two driver files the dependency section comes first, so the image is section 1; the
    // defaults file has its data in section 0. The 4 is the common section header, so an image of
    // 1000 bytes must be listed as 1004.
    EXPECT_EQ(payload["size"].get<std::size_t>(), images[i] + 4);
  }
}

// Each case edits one place in a fresh copy of the good volume, dumps that copy and checks both
// what is reported broken and what still reads. A new case needs no cleanup, because nothing
// carries over from the one before.
TEST_F(DriverVolumeDumpTest, NamesWhatADamagedCopyBreaks) {
  const std::string good = ReadFile(NVRAM_DRIVERS_VOLUME);
  // Offsets come from a dump of the undamaged volume, so the cases keep hitting the right bytes
  // when a rebuild moves files or changes their sizes.
  const Json facts = Json::parse(RunOk({"dump", NVRAM_DRIVERS_VOLUME, "--json"}));
  const std::size_t first = facts["files"][0]["offset"];
  const std::size_t second = facts["files"][1]["offset"];
  const std::size_t pe32 = facts["files"][0]["sections"][1]["offset"];

  // Damage edits the copy in place and may shorten it; Check receives the parsed JSON of the dump
  // of that copy.
  struct Case {
    const char* What;
    std::function<void(std::string&)> Damage;
    std::function<void(const Json&)> Check;
  };
  const Case cases[] = {
      {"a byte of the first image",
       [&](std::string& v) { v[pe32 + 100] = static_cast<char>(v[pe32 + 100] ^ 0x01); },
       [](const Json& d) {
         // Flipping a bit with XOR changes the byte whatever value the build put there. The header
         // checksum does not cover file contents, so it must still hold, as must the data checksum
         // of the neighbouring file.
         EXPECT_EQ(d["files"][0]["data_checksum"], "does not hold");
         EXPECT_EQ(d["files"][0]["header_checksum_ok"], true);
         EXPECT_EQ(d["files"][1]["data_checksum"], "holds");
       }},
      {"the second file's type",
       [&](std::string& v) { v[second + 18] = 0x07; },
       [](const Json& d) {
         // Byte 18 of a file header is its type, after the 16-byte GUID and two checksum bytes.
         // Changing 0x0A to 0x07 breaks the header sum, yet the dump still decodes the new type.
         EXPECT_EQ(d["files"][1]["header_checksum_ok"], false);
         EXPECT_EQ(d["files"][1]["type_name"], "DRIVER");
       }},
      {"a volume header byte",
       [](std::string& v) { v[0x36] = static_cast<char>(v[0x36] ^ 0x10); },  // Reserved
       [](const Json& d) { EXPECT_EQ(d["volume"]["checksum_ok"], false); }},
      {"the first file's size past the volume",
       [&](std::string& v) { v[first + 22] = 0x7F; },
       [](const Json& d) {
         // Bytes 20 to 22 hold the file size, low byte first, so 0x7F in byte 22 claims at least
         // 0x7F0000 bytes. With no usable size there is no way to find the next file, so the list
         // stays empty.
         EXPECT_EQ(d["files"].size(), 0u);
         EXPECT_FALSE(d["files_malformed"].is_null());
       }},
      {"a section size past its file",
       [&](std::string& v) { v[pe32 + 2] = 0x7F; },
       [](const Json& d) {
         // A section header starts with a 24-bit size, so its byte 2 is the high byte, and 0x7F
         // again claims at least 0x7F0000 bytes.
         EXPECT_FALSE(d["files"][0]["sections_malformed"].is_null());
         ASSERT_EQ(d["files"][0]["sections"].size(), 1u);  // the dependencies before it
         EXPECT_EQ(d["files"].size(), 3u);                 // the file's own size still holds
       }},
      {"cut inside the second file",
       [&](std::string& v) { v.resize(second + 100); },
       [](const Json& d) {
         // The cut leaves 100 bytes of the second file, enough for its header but not its
         // contents. Only the complete first file is listed.
         EXPECT_EQ(d["files"].size(), 1u);
         EXPECT_FALSE(d["files_malformed"].is_null());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::string damaged = good;
    c.Damage(damaged);
    const std::string path = (Dir() / "damaged.fv").string();
    // The temporary stream is closed at the end of this statement, so the whole copy is on disk
    // before the tool opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
    const ToolRun run = Run({"dump", path, "--json"});
    // Damage is a finding, not a failure of the command: the exit code stays 0 and the JSON
    // carries the details.
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    c.Check(Json::parse(run.Out));
  }
}

}  // namespace
}  // namespace nvramctl_test
