// nvramctl regions: on whole images of 8 and 16 MiB, with the built drivers'
// volume, with and without a flash descriptor, it lists the descriptor's
// regions, the volumes and the NVRAM pair with their flash addresses; the
// flashrom layout file names exactly the NVRAM bytes; ambiguous and damaged
// images and malformed addresses are refused with one line; ifdtool reads the
// same descriptor regions.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <nlohmann/json.hpp>

#include "booted_tool_fixture.h"
#include "host/image_builder/whole_image_builder.h"
#include "test_keys.h"

namespace nvramctl_test {
namespace {

using Json = nlohmann::json;
using nvimage::kMiB;

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string HexText(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

class NvramctlRegions : public BootedToolTest {
 protected:
  // The image of `shape` with the built drivers' volume, written as `name`.
  nvimage::WholeImage Write(const std::string& name, nvimage::WholeImageShape shape) {
    const std::string drivers = ReadText(NVRAM_DRIVERS_VOLUME);
    shape.DriversVolume.assign(drivers.begin(), drivers.end());
    nvimage::WholeImage built = nvimage::BuildWholeImage(shape);
    WriteBytes(name, built.Image);
    return built;
  }
  void WriteBytes(const std::string& name, const nvimage::Bytes& bytes) const {
    std::ofstream(Dir() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::string Path(const std::string& name) const { return (Dir() / name).string(); }

  // The one line `args` are refused with, exit status `status`.
  std::string RefusalLine(const std::vector<std::string>& args, int status = 1) const {
    const ToolRun run = Run(args);
    EXPECT_EQ(run.ExitCode, status) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(Lines(run.Err).size(), 1u) << run.Err;
    return run.Err;
  }
};

struct ImageCase {
  std::size_t Size;
  bool Descriptor;
};
constexpr ImageCase kImageCases[] = {
    {8 * kMiB, true}, {8 * kMiB, false}, {16 * kMiB, true}, {16 * kMiB, false}};

TEST_F(NvramctlRegions, ListsTheVolumesAndTheNvramPairOfBuiltImages) {
  const std::size_t driversSize = ReadText(NVRAM_DRIVERS_VOLUME).size();
  for (const ImageCase& c : kImageCases) {
    SCOPED_TRACE(std::to_string(c.Size) + (c.Descriptor ? " with" : " without") + " descriptor");
    const nvimage::WholeImage built = Write("whole.bin", nvimage::ImageShape(c.Size, c.Descriptor));
    const std::uint64_t base = (1ull << 32) - c.Size;
    const Json map = Json::parse(RunOk({"regions", Path("whole.bin"), "--json"}));
    EXPECT_EQ(map["image_size"], c.Size);
    EXPECT_EQ(map["flash_base"], base);
    EXPECT_EQ(map["descriptor"].is_null(), !c.Descriptor);
    if (c.Descriptor) {
      ASSERT_EQ(map["descriptor"]["regions"].size(), 4u);
      EXPECT_EQ(map["descriptor"]["regions"][1]["name"], "bios");
      EXPECT_EQ(map["descriptor"]["regions"][1]["base"], built.BiosBase);
      EXPECT_EQ(map["descriptor"]["regions"][1]["limit"], c.Size - 1);
    }
    const struct {
      std::size_t Offset, Size;
      const char* Kind;
    } volumes[] = {{built.MainOffset, 0x40000, "NVRAM store"},
                   {built.SecondOffset, 0x40000, "NVRAM store"},
                   {built.DriversOffset, driversSize, "firmware file system 2"},
                   {built.CodeOffset, built.CodeSize, "firmware file system 2"}};
    ASSERT_EQ(map["volumes"].size(), std::size(volumes));
    for (std::size_t i = 0; i < std::size(volumes); ++i) {
      EXPECT_EQ(map["volumes"][i]["offset"], volumes[i].Offset) << i;
      EXPECT_EQ(map["volumes"][i]["size"], volumes[i].Size) << i;
      EXPECT_EQ(map["volumes"][i]["flash_address"], base + volumes[i].Offset) << i;
      EXPECT_EQ(map["volumes"][i]["kind"], volumes[i].Kind) << i;
    }
    EXPECT_EQ(map["nvram"]["main"]["flash_address"], base + built.MainOffset);
    EXPECT_EQ(map["nvram"]["second"]["flash_address"], base + built.SecondOffset);
    EXPECT_EQ(map["nvram"]["flashrom_regions"], Json::array({"nvram"}));

    const std::string text = RunOk({"regions", Path("whole.bin")});
    for (const std::string& part :
         {"main store     " + HexText(built.MainOffset) + "-" +
              HexText(built.MainOffset + 0x3FFFF) + ", flash " + HexText(base + built.MainOffset),
          "second region  " + HexText(built.SecondOffset) + "-",
          std::string(c.Descriptor ? "  1 bios (BIOS) " : "no flash descriptor"),
          std::string("flashrom regions: -i nvram\n")}) {
      EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
  }
}

TEST_F(NvramctlRegions, LayoutFileNamesTheDescriptorRegionsAndExactlyTheNvram) {
  struct LayoutCase {
    nvimage::WholeImageShape Shape;
    const char* Layout;
  };
  const LayoutCase cases[] = {
      {nvimage::ImageShape(8 * kMiB),
       "00000000:00000fff fd\n00400000:007fffff bios\n00003000:003fffff me\n"
       "00001000:00002fff gbe\n00400000:0047ffff nvram\n"},
      {nvimage::ImageShape(16 * kMiB, false), "00000000:0007ffff nvram\n"},
      // Apart, the second region follows the drivers' volume (0x74000 bytes).
      {nvimage::ImageShape(16 * kMiB, false, false),
       "00000000:0003ffff nvram\n000b4000:000f3fff nvram_backup\n"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.Layout);
    Write("whole.bin", c.Shape);
    RunOk({"regions", Path("whole.bin"), "--flashrom-layout", Path("layout.txt")});
    EXPECT_EQ(ReadText(Dir() / "layout.txt"), c.Layout);
  }
  EXPECT_NE(RunOk({"regions", Path("whole.bin")}).find("flashrom regions: -i nvram -i nvram_backup\n"),
            std::string::npos);
  EXPECT_NE(RefusalLine({"regions", Path("whole.bin"), "--flashrom-layout", Path("no/such/dir")})
                .find("cannot write the flashrom layout file"),
            std::string::npos);
}

TEST_F(NvramctlRegions, AmbiguousImagesAreRefusedUntilTheAddressesAreNamed) {
  nvimage::WholeImage built = Write("whole.bin", nvimage::ImageShape(8 * kMiB));
  const std::size_t extra = 0x600000;  // in the padding below the code volume
  const nvimage::Bytes volume = nvimage::MakeVolumeImage(0x40000, NvramFileGuid);
  std::copy(volume.begin(), volume.end(), built.Image.begin() + static_cast<std::ptrdiff_t>(extra));
  WriteBytes("three.bin", built.Image);
  EXPECT_EQ(RefusalLine({"regions", Path("three.bin")}),
            "nvramctl: " + Path("three.bin") +
                ": the NVRAM store is ambiguous among 3 NVRAM volumes at 0xFFC00000 (0x40000 "
                "bytes), 0xFFC40000 (0x40000 bytes), 0xFFE00000 (0x40000 bytes): name the main "
                "store and its second region with --nvram-at ADDRESS[,BACKUP]\n");

  const Json map = Json::parse(
      RunOk({"regions", Path("three.bin"), "--nvram-at", "0xFFC40000,0xFFE00000", "--json"}));
  EXPECT_EQ(map["nvram"]["named"], true);
  EXPECT_EQ(map["nvram"]["main"]["offset"], 0x440000);
  EXPECT_EQ(map["nvram"]["second"]["offset"], extra);
  RunOk({"regions", Path("three.bin"), "--nvram-at", "0xFFC40000,0xFFE00000", "--flashrom-layout",
         Path("layout.txt")});
  EXPECT_NE(ReadText(Dir() / "layout.txt").find("00440000:0047ffff nvram\n00600000:0063ffff nvram_backup\n"),
            std::string::npos);
  EXPECT_TRUE(RunOk({"regions", Path("three.bin"), "--nvram-at", "0xFFE00000", "--json"})
                  .find("\"second\": null") != std::string::npos);

  EXPECT_EQ(RefusalLine({"regions", Path("three.bin"), "--nvram-at", "0xFFC01000"}),
            "nvramctl: " + Path("three.bin") + ": no NVRAM volume starts at 0xFFC01000\n");
  for (const char* malformed : {"", "top", "0xFFC00000,", "0xFFC00000,x"}) {
    EXPECT_NE(RefusalLine({"regions", Path("three.bin"), "--nvram-at", malformed}, 2)
                  .find("malformed --nvram-at address"),
              std::string::npos)
        << malformed;
  }
}

TEST_F(NvramctlRegions, DamagedAndForeignFilesAreRefusedWithOneLine) {
  nvimage::WholeImage built = Write("whole.bin", nvimage::ImageShape(8 * kMiB));
  built.Image[built.SecondOffset + 0x2C] ^= 0x02;  // a header checksum that no longer holds
  WriteBytes("damaged.bin", built.Image);
  EXPECT_EQ(RefusalLine({"regions", Path("damaged.bin")}),
            "nvramctl: " + Path("damaged.bin") +
                ": the firmware volume at 0x440000 is damaged: its header checksum does not hold\n");

  const nvimage::Bytes cut(built.Image.begin(), built.Image.begin() + 0x600000);
  WriteBytes("cut.bin", cut);
  EXPECT_NE(RefusalLine({"regions", Path("cut.bin")}).find("past the end of the image"),
            std::string::npos);

  // The drivers' volume alone holds no NVRAM; an empty file is no image.
  EXPECT_NE(RefusalLine({"regions", NVRAM_DRIVERS_VOLUME}).find("holds no NVRAM volume"),
            std::string::npos);
  WriteBytes("empty.bin", {});
  RefusalLine({"regions", Path("empty.bin")});
  RefusalLine({"regions", Path("missing.bin")});
  RefusalLine({"regions"}, 2);
  RefusalLine({"regions", Path("whole.bin"), Path("whole.bin")}, 2);
}

// The regions of `ifdtool -d` that are in use: index, title, base, limit,
// from its lines "Flash Region N (Title): BASE - LIMIT" (" (unused)" after).
std::vector<Json> IfdtoolRegions(const std::string& dump) {
  constexpr std::string_view kPrefix = "Flash Region ";
  std::vector<Json> regions;
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(kPrefix);
    const std::size_t open = line.find(" (", at);
    const std::size_t close = line.find("): ", open);
    const std::size_t dash = line.find(" - ", close);
    if (at == std::string::npos || open == std::string::npos || close == std::string::npos ||
        dash == std::string::npos || line.find("(unused)", dash) != std::string::npos) {
      continue;
    }
    regions.push_back({{"index", std::stoul(line.substr(at + kPrefix.size()))},
                       {"title", line.substr(open + 2, close - open - 2)},
                       {"base", std::stoul(line.substr(close + 3), nullptr, 16)},
                       {"limit", std::stoul(line.substr(dash + 3), nullptr, 16)}});
  }
  return regions;
}

TEST_F(NvramctlRegions, IfdtoolReadsTheSameDescriptorRegions) {
  if (!OnPath("ifdtool")) GTEST_SKIP() << "ifdtool is not installed (coreboot-utils, scripts/setup.sh)";
  for (std::size_t size : {8 * kMiB, 16 * kMiB}) {
    SCOPED_TRACE(size);
    Write("whole.bin", nvimage::ImageShape(size));
    const ToolRun dump = RunProgram("ifdtool", {"-d", Path("whole.bin")});
    ASSERT_EQ(dump.ExitCode, 0) << dump.Err;
    const Json map = Json::parse(RunOk({"regions", Path("whole.bin"), "--json",
                                        "--flashrom-layout", Path("layout.txt")}));
    std::vector<Json> ours;
    for (Json region : map["descriptor"]["regions"]) {
      region.erase("name");
      ours.push_back(region);
    }
    ASSERT_EQ(ours.size(), 4u);
    EXPECT_EQ(IfdtoolRegions(dump.Out), ours) << dump.Out;

    // Its layout file is ours without the NVRAM lines.
    const ToolRun layout = RunProgram("ifdtool", {"-f", Path("ifd_layout.txt"), Path("whole.bin")});
    ASSERT_EQ(layout.ExitCode, 0) << layout.Err;
    std::string descriptorLines = ReadText(Dir() / "layout.txt");
    descriptorLines.erase(descriptorLines.find(" nvram\n") - 17);
    EXPECT_EQ(ReadText(Dir() / "ifd_layout.txt"), descriptorLines);
  }
}

// flashrom takes the layout file as it is written: given an image changed
// inside and outside the NVRAM, `-i nvram` writes the emulated chip's NVRAM
// bytes and no other. (No boot here: the changes are made by hand.)
TEST_F(NvramctlRegions, FlashromWritesOnlyTheNvramThroughTheLayout) {
  if (!OnPath("flashrom")) GTEST_SKIP() << "flashrom is not installed";
  const nvimage::WholeImage built = Write("chip.bin", nvimage::ImageShape(16 * kMiB));
  RunOk({"regions", Path("chip.bin"), "--flashrom-layout", Path("layout.txt")});
  nvimage::Bytes changed = built.Image;
  const std::size_t inside[] = {built.MainOffset + 0x100, built.SecondOffset + 0x3FFFF};
  const std::size_t outside[] = {0x20, built.MainOffset - 1, built.DriversOffset, built.CodeOffset + 0x100};
  for (std::size_t at : inside) changed[at] ^= 0x5A;
  for (std::size_t at : outside) changed[at] ^= 0x5A;
  WriteBytes("changed.bin", changed);
  const ToolRun write = RunProgram(
      "flashrom", {"-p", "dummy:emulate=W25Q128FV,image=" + Path("chip.bin"), "-l",
                   Path("layout.txt"), "-i", "nvram", "-w", Path("changed.bin")});
  ASSERT_EQ(write.ExitCode, 0) << write.Out << write.Err;
  const std::string chip = ReadText(Dir() / "chip.bin");
  ASSERT_EQ(chip.size(), built.Image.size());
  std::vector<std::size_t> differing;
  for (std::size_t at = 0; at < chip.size(); ++at) {
    if (static_cast<std::uint8_t>(chip[at]) != built.Image[at]) differing.push_back(at);
  }
  EXPECT_EQ(differing, std::vector<std::size_t>(std::begin(inside), std::end(inside)));
}

}  // namespace
}  // namespace nvramctl_test
