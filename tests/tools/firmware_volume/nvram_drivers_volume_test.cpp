// The built nvram_drivers.fv: its checksums hold, and its files carry the
// built driver images and defaults byte for byte, with the documented
// dependency expressions and names.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "nvram_driver_files.h"
#include "platform/comm_buffer_check.h"
#include "platform/flash_service.h"
#include "store/nvram_guids.h"
#include "uefi/dependency_expression.h"
#include "uefi/firmware_file_sections.h"
#include "uefi/firmware_volume.h"
#include "volume_walk.h"

namespace firmware_volume {
namespace {

using firmware_volume_test::ExpectVolumeHolds;
using firmware_volume_test::WalkFiles;
using firmware_volume_test::WalkedFile;

// Opens the built volume from disk and compares its three files, in order, with the driver images,
// dependency expressions, names and defaults they should carry. The helpers build the expected
// bytes or fetch the actual ones: ReadAll loads a whole file, Ucs2 and Program encode a name and
// an expression, and SectionOf picks a section out of a walked file. An input that cannot be
// opened is reported as a failure and read as empty, so the comparisons still run.
Bytes ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the low byte of each character first and ends with a two-byte zero, so u"variable_smm",
// 12 characters long, becomes 26 bytes.
Bytes Ucs2(const char16_t* text) {
  Bytes bytes;
  for (; *text != 0; ++text) {
    bytes.push_back(static_cast<std::uint8_t>(*text));
    bytes.push_back(static_cast<std::uint8_t>(*text >> 8));
  }
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// An opcode adds one byte and a GUID its 16 bytes as they lie in memory. The first driver's
// expression is therefore 1 + 16 + 1 + 16 + 1 + 1 = 36 bytes.
Bytes Program(std::initializer_list<std::variant<std::uint8_t, EFI_GUID>> steps) {
  Bytes program;
  for (const auto& step : steps) {
    if (const auto* op = std::get_if<std::uint8_t>(&step)) {
      program.push_back(*op);
    } else {
      const auto* raw = reinterpret_cast<const std::uint8_t*>(&std::get<EFI_GUID>(step));
      program.insert(program.end(), raw, raw + sizeof(EFI_GUID));
    }
  }
  return program;
}

// Returns the first section of that type. A missing one is recorded as a failure and yields empty
// bytes.
Bytes SectionOf(const WalkedFile& file, std::uint8_t type) {
  for (const auto& section : file.Sections) {
    if (section.Type == type) return Bytes(section.Data.begin(), section.Data.end());
  }
  // Widened to int, since a std::uint8_t would be printed as a character.
  ADD_FAILURE() << "no section of type " << int{type};
  return {};
}

TEST(NvramDriversVolume, ChecksumsHoldAndFilesCarryTheBuiltBytes) {
  const Bytes volume = ReadAll(NVRAM_DRIVERS_VOLUME);
  ExpectVolumeHolds(volume, 4096);
  const auto files = WalkFiles(volume);
  ASSERT_EQ(files.size(), 3u);

  struct Expected {
    EFI_GUID Name;
    std::uint8_t Type;
    std::vector<std::uint8_t> SectionTypes;
    const char* Pe32;
    Bytes Dependencies;
    const char16_t* UiName;
  };
  // Rows follow the order of the files in the volume, as the loop pairs them by index. The first
  // expression is in postfix form: both protocols are pushed and then joined by AND, so both must
  // be present before the driver can start. The second is simply TRUE.
  const Expected drivers[] = {
      {VariableSmmFileGuid, EFI_FV_FILETYPE_MM,
       {EFI_SECTION_MM_DEPEX, EFI_SECTION_PE32, EFI_SECTION_USER_INTERFACE}, VARIABLE_SMM_IMAGE_FILE,
       Program({EFI_DEP_PUSH, FlashServiceProtocolGuid, EFI_DEP_PUSH, CommBufferCheckProtocolGuid, EFI_DEP_AND,
                EFI_DEP_END}),
       u"variable_smm"},
      {SetupLayoutSmmFileGuid, EFI_FV_FILETYPE_MM,
       {EFI_SECTION_MM_DEPEX, EFI_SECTION_PE32, EFI_SECTION_USER_INTERFACE}, SETUP_LAYOUT_SMM_IMAGE_FILE,
       Program({EFI_DEP_TRUE, EFI_DEP_END}), u"setup_layout_smm"},
  };
  for (std::size_t i = 0; i < std::size(drivers); ++i) {
    const Expected& e = drivers[i];
    SCOPED_TRACE(e.Pe32);
    EXPECT_TRUE(GuidEquals(files[i].Header.Name, e.Name));
    EXPECT_EQ(files[i].Header.Type, e.Type);
    std::vector<std::uint8_t> types;
    for (const auto& section : files[i].Sections) types.push_back(section.Type);
    // Comparing the whole list catches an extra, repeated or reordered section, which SectionOf
    // would pass over.
    EXPECT_EQ(types, e.SectionTypes);
    EXPECT_EQ(SectionOf(files[i], EFI_SECTION_PE32), ReadAll(e.Pe32)) << "not the built image";
    EXPECT_EQ(SectionOf(files[i], EFI_SECTION_MM_DEPEX), e.Dependencies);
    EXPECT_EQ(SectionOf(files[i], EFI_SECTION_USER_INTERFACE), Ucs2(e.UiName));
  }

  // The defaults: the file and raw section the variable driver reads.
  EXPECT_TRUE(GuidEquals(files[2].Header.Name, DefaultsFileGuid));
  EXPECT_EQ(files[2].Header.Type, EFI_FV_FILETYPE_FREEFORM);
  ASSERT_EQ(files[2].Sections.size(), 1u);
  EXPECT_EQ(SectionOf(files[2], EFI_SECTION_RAW), ReadAll(NVRAM_BUILD_DEFAULTS_IMAGE));
}

}  // namespace
}  // namespace firmware_volume
