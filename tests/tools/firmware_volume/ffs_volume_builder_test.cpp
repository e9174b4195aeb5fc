// Volumes laid down from files of every shape keep the firmware file system's
// rules: checksums, alignment, erased gaps, whole blocks.
#include "ffs_volume_builder.h"

#include <gtest/gtest.h>

#include "uefi/firmware_file_sections.h"
#include "uefi/firmware_volume.h"
#include "volume_walk.h"

namespace firmware_volume {
namespace {

using firmware_volume_test::ExpectVolumeHolds;
using firmware_volume_test::WalkFiles;

// Builds volumes with BuildFfsVolume and takes them apart again with the test walker. An accepted
// volume is first checked as a whole by ExpectVolumeHolds, then its files and sections are
// compared with the input in order, by name, type and data. Input that cannot be represented has
// to come back as an error string instead of bytes.
constexpr EFI_GUID kFileA = MakeGuid("6E0A3C1B-5A6F-4C9A-9E2B-1B7C0D3E4F50");
constexpr EFI_GUID kFileB = MakeGuid("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0");

// Byte i is first + 7 * i, modulo 256, so Filled(3, 0x21) is 21 28 2F. As 7 is odd, the pattern
// repeats only after 256 bytes, and data shifted by a few bytes does not compare equal.
Bytes Filled(std::size_t size, std::uint8_t first) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + i * 7);
  return bytes;
}

TEST(FfsVolumeBuilder, EveryShapeOfFilesKeepsTheRules) {
  struct Case {
    const char* What;
    std::vector<FfsFile> Files;
    std::uint32_t BlockSize;
  };
  // The odd section sizes leave the next section or file off its alignment unless padding is
  // added. In the last case 1500 bytes of data cannot fit in two 512-byte blocks, so the file
  // crosses block boundaries.
  const Case cases[] = {
      {"no files", {}, 4096},
      {"a file without sections", {{kFileA, EFI_FV_FILETYPE_FREEFORM, {}}}, 4096},
      {"one-byte section", {{kFileA, EFI_FV_FILETYPE_FREEFORM, {{EFI_SECTION_RAW, Filled(1, 0x11)}}}}, 4096},
      {"sections of odd sizes, then a second file",
       {{kFileA, EFI_FV_FILETYPE_MM,
         {{EFI_SECTION_MM_DEPEX, Filled(3, 0x21)}, {EFI_SECTION_PE32, Filled(1021, 0x31)},
          {EFI_SECTION_USER_INTERFACE, Filled(6, 0x41)}}},
        {kFileB, EFI_FV_FILETYPE_FREEFORM, {{EFI_SECTION_RAW, Filled(5, 0x51)}}}},
       4096},
      {"files running over several small blocks",
       {{kFileA, EFI_FV_FILETYPE_FREEFORM, {{EFI_SECTION_RAW, Filled(1500, 0x61)}}},
        {kFileB, EFI_FV_FILETYPE_FREEFORM, {{EFI_SECTION_RAW, Filled(7, 0x71)}}}},
       512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const auto built = BuildFfsVolume(c.Files, c.BlockSize);
    ASSERT_TRUE(std::holds_alternative<Bytes>(built)) << std::get<std::string>(built);
    const Bytes& volume = std::get<Bytes>(built);
    EXPECT_EQ(volume.size() % c.BlockSize, 0u);
    ExpectVolumeHolds(volume, c.BlockSize);

    const auto walked = WalkFiles(volume);
    // Fatal, because the loops index the walked and the given files in step; the section count
    // below is fatal for the same reason.
    ASSERT_EQ(walked.size(), c.Files.size());
    for (std::size_t f = 0; f < walked.size(); ++f) {
      EXPECT_TRUE(GuidEquals(walked[f].Header.Name, c.Files[f].Name));
      EXPECT_EQ(walked[f].Header.Type, c.Files[f].Type);
      ASSERT_EQ(walked[f].Sections.size(), c.Files[f].Sections.size());
      for (std::size_t s = 0; s < walked[f].Sections.size(); ++s) {
        EXPECT_EQ(walked[f].Sections[s].Type, c.Files[f].Sections[s].Type);
        const Bytes data(walked[f].Sections[s].Data.begin(), walked[f].Sections[s].Data.end());
        EXPECT_EQ(data, c.Files[f].Sections[s].Data) << "file " << f << " section " << s;
      }
    }
  }
}

TEST(FfsVolumeBuilder, RefusesWhatTheVolumeCannotHold) {
  struct Case {
    const char* What;
    std::vector<FfsFile> Files;
  };
  // With its 4-byte header the single large section comes to 0xFFFFFF, the size value that the
  // firmware file format reserves for extended sizes. In the last case each section fits in 24
  // bits, but their data alone adds up to 0x1000000, one more than 0xFFFFFF.
  const Case cases[] = {
      {"two files of one name",
       {{kFileA, EFI_FV_FILETYPE_FREEFORM, {}}, {kFileA, EFI_FV_FILETYPE_FREEFORM, {}}}},
      {"a section beyond the 24-bit size",
       {{kFileA, EFI_FV_FILETYPE_FREEFORM, {{EFI_SECTION_RAW, Bytes(0xFFFFFF - 4)}}}}},
      {"a file beyond the 24-bit size",
       {{kFileA, EFI_FV_FILETYPE_FREEFORM,
         {{EFI_SECTION_RAW, Bytes(0x800000)}, {EFI_SECTION_RAW, Bytes(0x800000)}}}}},
  };
  for (const Case& c : cases) {
    // Only the refusal is checked here; the message text is free to change.
    EXPECT_TRUE(std::holds_alternative<std::string>(BuildFfsVolume(c.Files, 4096))) << c.What;
  }
}

}  // namespace
}  // namespace firmware_volume
