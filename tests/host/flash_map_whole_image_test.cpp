// The map of a whole flash image: on built images of 8 and 16 MiB, with and
// without a flash descriptor, every region, every volume and the NVRAM pair
// are found where the builder laid them; ambiguous, damaged and cut images
// are refused with one sentence.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "host/flash_map/whole_image_map.h"
#include "host/image_builder/whole_image_builder.h"

namespace {

using flash_map::MapWholeImage;
using flash_map::NamedNvram;
using flash_map::WholeImageMap;
using nvimage::BuildWholeImage;
using nvimage::kMiB;
using nvimage::WholeImage;
using nvimage::WholeImageShape;

constexpr std::uint64_t k4GiB = 1ull << 32;

WholeImageMap MapOk(const nvimage::Bytes& image, const std::optional<NamedNvram>& named = {}) {
  auto mapped = MapWholeImage(image, named);
  if (const std::string* fault = std::get_if<std::string>(&mapped)) {
    ADD_FAILURE() << *fault;
    return {};
  }
  return std::get<WholeImageMap>(mapped);
}

// The sentence refusing `image`, which must be refused.
std::string Refusal(const nvimage::Bytes& image, const std::optional<NamedNvram>& named = {}) {
  auto mapped = MapWholeImage(image, named);
  if (!std::holds_alternative<std::string>(mapped)) return "(mapped)";
  const std::string fault = std::get<std::string>(mapped);
  EXPECT_EQ(fault.find('\n'), std::string::npos) << fault;
  return fault;
}

void PlaceNvramVolume(nvimage::Bytes& image, std::size_t at, std::size_t size) {
  const nvimage::Bytes volume = nvimage::MakeVolumeImage(size, NvramFileGuid);
  std::copy(volume.begin(), volume.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

// Where the padding behind the drivers' volume starts: room for more volumes.
std::size_t Padding(const WholeImage& built) { return built.SecondOffset + 0x80000; }

struct ImageCase {
  std::size_t Size;
  bool Descriptor;
};
constexpr ImageCase kImageCases[] = {
    {8 * kMiB, true}, {8 * kMiB, false}, {16 * kMiB, true}, {16 * kMiB, false}};

TEST(WholeImageMapTest, FindsRegionsVolumesAndTheNvramPairOnBuiltImages) {
  for (const ImageCase& c : kImageCases) {
    SCOPED_TRACE(std::to_string(c.Size) + (c.Descriptor ? " with" : " without") + " descriptor");
    const WholeImage built = BuildWholeImage(nvimage::ImageShape(c.Size, c.Descriptor));
    const WholeImageMap map = MapOk(built.Image);
    EXPECT_EQ(map.ImageSize, c.Size);
    ASSERT_EQ(map.Descriptor.has_value(), c.Descriptor);
    if (c.Descriptor) {
      struct Expected {
        unsigned Index;
        const char* Name;
        std::uint32_t Base, Limit;
      };
      const std::uint32_t half = static_cast<std::uint32_t>(c.Size / 2);
      const Expected expected[] = {{0, "fd", 0, 0xFFF},
                                   {1, "bios", half, static_cast<std::uint32_t>(c.Size - 1)},
                                   {2, "me", 0x3000, half - 1},
                                   {3, "gbe", 0x1000, 0x2FFF}};
      ASSERT_EQ(map.Descriptor->Regions.size(), std::size(expected));
      for (std::size_t i = 0; i < std::size(expected); ++i) {
        const flash_map::FlashRegion& region = map.Descriptor->Regions[i];
        EXPECT_EQ(region.Index, expected[i].Index);
        EXPECT_EQ(region.Name, expected[i].Name);
        EXPECT_EQ(region.Base, expected[i].Base);
        EXPECT_EQ(region.Limit, expected[i].Limit);
      }
    }
    struct Volume {
      std::size_t Offset, Size;
      const char* Kind;
    };
    const Volume volumes[] = {{built.MainOffset, 0x40000, "NVRAM store"},
                              {built.SecondOffset, 0x40000, "NVRAM store"},
                              {built.DriversOffset, 0x40000, "firmware file system 2"},
                              {built.CodeOffset, built.CodeSize, "firmware file system 2"}};
    ASSERT_EQ(map.Volumes.size(), std::size(volumes));
    for (std::size_t i = 0; i < std::size(volumes); ++i) {
      EXPECT_EQ(map.Volumes[i].Offset, volumes[i].Offset) << i;
      EXPECT_EQ(map.Volumes[i].Size, volumes[i].Size) << i;
      EXPECT_EQ(map.Volumes[i].Kind, volumes[i].Kind) << i;
    }
    EXPECT_EQ(map.Main().Offset, built.MainOffset);
    ASSERT_NE(map.Second(), nullptr);
    EXPECT_EQ(map.Second()->Offset, built.SecondOffset);
    EXPECT_FALSE(map.Nvram.Named);
    EXPECT_EQ(flash_map::FlashAddress(map.ImageSize, map.Main().Offset),
              k4GiB - c.Size + built.MainOffset);
    EXPECT_EQ(flash_map::FlashAddress(map.ImageSize, c.Size - 1), 0xFFFFFFFFu);
  }
}

TEST(WholeImageMapTest, PairsTheSecondRegionAcrossAnotherVolumeAndTakesALoneStore) {
  const WholeImage apart = BuildWholeImage(nvimage::ImageShape(8 * kMiB, true, false));
  const WholeImageMap map = MapOk(apart.Image);
  EXPECT_EQ(map.Main().Offset, apart.MainOffset);
  ASSERT_NE(map.Second(), nullptr);
  EXPECT_EQ(map.Second()->Offset, apart.SecondOffset);
  EXPECT_GT(apart.SecondOffset, apart.DriversOffset);

  // One NVRAM volume: the main store alone, as a platform of one region has it.
  WholeImage lone = BuildWholeImage({});
  std::fill_n(lone.Image.begin() + static_cast<std::ptrdiff_t>(lone.SecondOffset), 0x40000, 0xFF);
  const WholeImageMap single = MapOk(lone.Image);
  EXPECT_EQ(single.Main().Offset, lone.MainOffset);
  EXPECT_EQ(single.Second(), nullptr);
}

TEST(WholeImageMapTest, RefusesAnAmbiguousChoiceNamingEveryCandidate) {
  const std::uint64_t base = k4GiB - 8 * kMiB;
  WholeImage three = BuildWholeImage({});
  PlaceNvramVolume(three.Image, Padding(three), 0x40000);
  const std::string refusal = Refusal(three.Image);
  for (std::size_t offset : {three.MainOffset, three.SecondOffset, Padding(three)}) {
    char address[24];
    std::snprintf(address, sizeof address, "0x%llX", static_cast<unsigned long long>(base + offset));
    EXPECT_NE(refusal.find(address), std::string::npos) << address << ": " << refusal;
  }
  EXPECT_NE(refusal.find("--nvram-at ADDRESS[,BACKUP]"), std::string::npos) << refusal;

  // Two of different sizes: which is the store is not for the tool to guess.
  WholeImage uneven = BuildWholeImage({});
  PlaceNvramVolume(uneven.Image, uneven.SecondOffset, 0x20000);
  EXPECT_NE(Refusal(uneven.Image).find("ambiguous among 2 NVRAM volumes"), std::string::npos);

  WholeImage none = BuildWholeImage({});
  std::fill_n(none.Image.begin() + static_cast<std::ptrdiff_t>(none.MainOffset), 0x80000, 0xFF);
  EXPECT_EQ(Refusal(none.Image), "the image holds no NVRAM volume");
}

TEST(WholeImageMapTest, NamedAddressesChooseOrAreRefused) {
  const std::uint64_t base = k4GiB - 8 * kMiB;
  WholeImage three = BuildWholeImage({});
  PlaceNvramVolume(three.Image, Padding(three), 0x40000);
  const std::uint64_t main = base + three.SecondOffset;
  const std::uint64_t extra = base + Padding(three);

  const WholeImageMap map = MapOk(three.Image, NamedNvram{main, extra});
  EXPECT_TRUE(map.Nvram.Named);
  EXPECT_EQ(map.Main().Offset, three.SecondOffset);
  ASSERT_NE(map.Second(), nullptr);
  EXPECT_EQ(map.Second()->Offset, Padding(three));
  EXPECT_EQ(MapOk(three.Image, NamedNvram{main, std::nullopt}).Second(), nullptr);

  WholeImage uneven = BuildWholeImage({});
  PlaceNvramVolume(uneven.Image, Padding(uneven), 0x20000);
  struct Case {
    NamedNvram Named;
    const char* Refusal;
  };
  const Case cases[] = {
      {{base + uneven.MainOffset + 0x1000, std::nullopt}, "no NVRAM volume starts at 0xFFC01000"},
      {{base + uneven.MainOffset, base + uneven.DriversOffset},
       "no NVRAM volume starts at 0xFFC80000"},
      {{base + uneven.MainOffset, base + uneven.MainOffset},
       "the second region 0xFFC00000 is the main store"},
      {{base + uneven.MainOffset, base + Padding(uneven)},
       "the second region at 0xFFCC0000 (0x20000 bytes) is not the size of the main store "
       "(0x40000 bytes)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Refusal(uneven.Image, c.Named), c.Refusal);
}

// One fault written into a built image, and a part of the sentence refusing it.
struct Damage {
  const char* What;
  void (*Apply)(WholeImage&);
  const char* Refusal;
};

void PutWord(nvimage::Bytes& image, std::size_t at, std::uint64_t value, int width) {
  nvimage::PutLe(image, at, value, width);
}

const Damage kDamages[] = {
    {"volume longer than the image",
     [](WholeImage& b) { PutWord(b.Image, b.DriversOffset + 0x20, 1ull << 40, 8); },
     "the firmware volume at 0x480000 is damaged: its length 0x10000000000 runs past the end"},
    {"volume shorter than its header",
     [](WholeImage& b) { PutWord(b.Image, b.MainOffset + 0x20, 0x40, 8); },
     "the firmware volume at 0x400000 is damaged: its length 0x40 is shorter than its header"},
    {"odd header length", [](WholeImage& b) { PutWord(b.Image, b.SecondOffset + 0x30, 73, 2); },
     "the firmware volume at 0x440000 is damaged: its header length 73 is no volume header's"},
    {"zero header length", [](WholeImage& b) { PutWord(b.Image, b.CodeOffset + 0x30, 0, 2); },
     "the firmware volume at 0x700000 is damaged: its header length 0"},
    {"header checksum", [](WholeImage& b) { b.Image[b.MainOffset + 0x2C] ^= 0x01; },
     "the firmware volume at 0x400000 is damaged: its header checksum does not hold"},
    {"region past the end",
     [](WholeImage& b) { PutWord(b.Image, nvimage::kRegionBase + 4, 0x0FFF0400, 4); },
     "flash region 1 (BIOS) ends at 0xFFFFFF, past the end of the image (0x800000 bytes)"},
    {"regions overlap",
     [](WholeImage& b) { PutWord(b.Image, nvimage::kRegionBase + 8, 0x04000003, 4); },
     "flash regions 1 (BIOS) and 2 (Intel ME) overlap"},
    {"region table outside the descriptor",
     [](WholeImage& b) { PutWord(b.Image, nvimage::kFlashMap0, 0x04FF0003, 4); },
     "the flash descriptor's region table at 0xFF0 lies outside the descriptor"},
};

TEST(WholeImageMapTest, RefusesDamagedDescriptorsAndVolumeHeadersWithOneSentence) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.What);
    WholeImage built = BuildWholeImage({});
    damage.Apply(built);
    const std::string refusal = Refusal(built.Image);
    EXPECT_EQ(refusal.rfind(damage.Refusal, 0), 0u) << refusal;
  }
}

// An image cut short anywhere is mapped or refused, never read past its end:
// a descriptor image as soon as its BIOS region is cut, one without when the
// cut falls inside a volume.
TEST(WholeImageMapTest, ImagesCutShortAreRefusedWhereACutBreaksThem) {
  for (bool descriptor : {true, false}) {
    const WholeImage built = BuildWholeImage(nvimage::ImageShape(2 * kMiB, descriptor, true, 0x10000));
    for (std::size_t cut = 0x1000; cut < built.Image.size(); cut += 0x1000) {
      const nvimage::Bytes part(built.Image.begin(), built.Image.begin() + static_cast<std::ptrdiff_t>(cut));
      auto mapped = MapWholeImage(part, std::nullopt);
      const std::pair<std::size_t, std::size_t> volumes[] = {
          {built.MainOffset, 0x10000}, {built.SecondOffset, 0x10000},
          {built.DriversOffset, 0x40000}, {built.CodeOffset, built.CodeSize}};
      bool insideVolume = false;
      for (const auto& [offset, size] : volumes) insideVolume |= cut > offset && cut < offset + size;
      const bool refused = std::holds_alternative<std::string>(mapped);
      EXPECT_EQ(refused, descriptor || insideVolume)
          << "cut at " << cut << (descriptor ? " with" : " without") << " descriptor";
    }
  }
}

}  // namespace
