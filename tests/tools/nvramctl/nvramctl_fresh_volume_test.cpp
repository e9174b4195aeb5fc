// A flash file that nvramctl makes afresh holds, after the driver's first
// boot, complete NVRAM volumes that `dump` shows whole: the NV data volume with
// a checksum that holds, its block map, and the raw NVRAM file.
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "booted_tool_fixture.h"

namespace nvramctl_test {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kRegion = 0x40000;
// Offset of the State byte: the volume header takes 72 bytes and State is byte 23 of the file
// header after it, so 95. The first 95 bytes of a region are thus all that comes before State.
constexpr std::size_t kStateAt = 72 + 23;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

using FreshVolumeTest = BootedToolTest;

// For each layout, `list` makes the flash file and boots on it, then `dump` is read as text and as
// JSON, and finally the raw bytes are compared.
TEST_F(FreshVolumeTest, DumpShowsTheCompleteVolumeAndNvramFileOfAFreshFlashFile) {
  struct Case {
    const char* What;
    std::vector<std::string> Layout;
    std::size_t Regions;
  };
  const Case cases[] = {
      {"two regions", {}, 2},
      {"one region", {"--single-region"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // The layouts share one path, so the file of the previous case has to go before this one can
    // be made afresh.
    std::filesystem::remove(FlashFile());
    std::vector<std::string> list = c.Layout;
    list.push_back("list");
    RunOk(list);

    std::vector<std::string> dump = c.Layout;
    dump.push_back("dump");
    const std::string text = RunOk(dump);
    EXPECT_TRUE(Contains(text, "FileSystemGuid   FFF12B8D-7696-4C8B-A985-2747075B4F50")) << text;
    EXPECT_TRUE(Contains(text, "(holds)")) << text;
    // The map must cover the region exactly: 64 x 0x1000 = 0x40000.
    EXPECT_TRUE(Contains(text, "Block map        64 x 0x1000\n")) << text;
    EXPECT_TRUE(Contains(text, "CEF5B9A3-476D-497F-9FDC-E98143E0422C (the NVRAM file)")) << text;
    EXPECT_TRUE(Contains(text, "Type             0x01 (EFI_FV_FILETYPE_RAW)")) << text;
    EXPECT_TRUE(Contains(text, "Header checksum  holds")) << text;

    dump.push_back("--json");
    const Json volume = Json::parse(RunOk(dump))["volume"];
    EXPECT_EQ(volume["checksum_ok"], true);
    EXPECT_EQ(volume["fv_length"], kRegion);
    // 56 bytes of fixed fields, one block map entry of 8 and the 8-byte zero entry that ends the
    // map make 72.
    EXPECT_EQ(volume["header_length"], 72);
    EXPECT_EQ(volume["revision"], 2);
    EXPECT_EQ(volume["attributes"], 0x0004FEFF);
    EXPECT_EQ(volume["ext_header_offset"], 0);
    EXPECT_EQ(volume["block_map"], Json::parse(R"([{"num_blocks": 64, "length": 4096}])"));
    const Json& file = volume["file"];
    EXPECT_EQ(file["is_nvram_file"], true);
    EXPECT_EQ(file["type"], 1);
    EXPECT_EQ(file["attributes"], 0);
    // The file fills the rest of the volume: 262144 - 72 = 262072 bytes.
    EXPECT_EQ(file["size"], kRegion - 72);
    EXPECT_EQ(file["header_checksum_ok"], true);
    EXPECT_EQ(file["state"]["meaning"], "in use");

    // Every region carries the same headers; only the State differs.
    const std::string flash = ReadFile(FlashFile());
    // Fatal, since the substr calls below would throw on a file that is too short.
    ASSERT_EQ(flash.size(), c.Regions * kRegion);
    // Byte 17 of the file header is the checksum of the contents. 0xAA is the fixed value used
    // when the attributes ask for none, in line with the 0 checked above.
    EXPECT_EQ(static_cast<std::uint8_t>(flash[72 + 17]), 0xAA) << "no file checksum";
    // With a single region there is nothing to compare and the loop does not run.
    for (std::size_t r = 1; r < c.Regions; ++r) {
      EXPECT_EQ(flash.substr(r * kRegion, kStateAt), flash.substr(0, kStateAt)) << "region " << r;
    }
  }
}

}  // namespace
}  // namespace nvramctl_test
