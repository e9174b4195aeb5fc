// A plain walk of a firmware-file-system volume for the tests: the files one
// after another on 8 bytes, their sections on 4, every size checked.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "uefi/firmware_file_sections.h"
#include "uefi/firmware_volume.h"

namespace firmware_volume_test {

using Span = std::span<const std::uint8_t>;

struct WalkedSection {
  std::size_t Offset = 0;  // in the volume
  std::uint8_t Type = 0;
  Span Data;
};

// Header is a copy, while Data and the sections' Data are views into the walked volume, so the
// volume's bytes must outlive the result.
struct WalkedFile {
  std::size_t Offset = 0;
  EFI_FFS_FILE_HEADER Header{};
  Span Data;  // what follows the header
  std::vector<WalkedSection> Sections;
};

// Joins three bytes, lowest first: 18 01 00 gives 0x118, or 280. The caller must have checked that
// three bytes are there.
inline std::uint32_t Size24(const std::uint8_t* at) {
  return at[0] | static_cast<std::uint32_t>(at[1]) << 8 | static_cast<std::uint32_t>(at[2]) << 16;
}

inline std::uint8_t Sum8(Span bytes) {
  std::uint8_t sum = 0;
  for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  return sum;
}

// Files until the first header of erased bytes; a size that does not fit fails the test.
inline std::vector<WalkedFile> WalkFiles(Span volume) {
  std::vector<WalkedFile> files;
  std::size_t at = sizeof(EFI_FIRMWARE_VOLUME_HEADER);
  while (at + sizeof(EFI_FFS_FILE_HEADER) <= volume.size()) {
    const Span header = volume.subspan(at, sizeof(EFI_FFS_FILE_HEADER));
    bool erased = true;
    for (std::uint8_t b : header) erased = erased && b == 0xFF;
    if (erased) break;
    WalkedFile file;
    file.Offset = at;
    std::memcpy(&file.Header, header.data(), sizeof file.Header);
    const std::uint32_t size = Size24(file.Header.Size);
    // The loop condition keeps `at` below the volume's end, so the subtraction cannot wrap. The
    // lower bound keeps the length of Data from wrapping and makes `at` advance on each round.
    if (size < sizeof(EFI_FFS_FILE_HEADER) || size > volume.size() - at) {
      ADD_FAILURE() << "file at " << at << " has size " << size;
      break;
    }
    file.Data = volume.subspan(at + sizeof(EFI_FFS_FILE_HEADER), size - sizeof(EFI_FFS_FILE_HEADER));
    std::size_t s = 0;
    while (s < file.Data.size()) {
      EXPECT_EQ((sizeof(EFI_FFS_FILE_HEADER) + s) % 4, 0u) << "section at " << s;
      if (file.Data.size() - s < sizeof(EFI_COMMON_SECTION_HEADER)) {
        ADD_FAILURE() << "section header cut at " << s;
        break;
      }
      const std::uint32_t sectionSize = Size24(file.Data.data() + s);
      // Without the lower bound, a size of zero would keep the loop at the same s for good.
      if (sectionSize < sizeof(EFI_COMMON_SECTION_HEADER) || sectionSize > file.Data.size() - s) {
        ADD_FAILURE() << "section at " << s << " has size " << sectionSize;
        break;
      }
      // The 24-bit size takes bytes 0 to 2 of the section header and the type is byte 3, so the
      // contents start at 4.
      file.Sections.push_back({file.Offset + sizeof(EFI_FFS_FILE_HEADER) + s, file.Data[s + 3],
                               file.Data.subspan(s + 4, sectionSize - 4)});
      // The size leaves out the padding: a 17-byte section at 0 is followed by one at 20. The last
      // section may end unpadded.
      s += sectionSize;
      while (s % 4 != 0 && s < file.Data.size()) ++s;
    }
    // A bad section ends only the inner loop, so the file is still listed with the sections before
    // it.
    files.push_back(file);
    at += size;
    while (at % FFS_FILE_ALIGNMENT != 0 && at < volume.size()) {
      EXPECT_EQ(volume[at], 0xFF) << "gap byte " << at << " is not erased";
      ++at;
    }
  }
  // After a bad file size `at` still points at that file's header, so its first byte that is not
  // erased is reported here as well.
  for (; at < volume.size(); ++at) {
    if (volume[at] != 0xFF) {
      ADD_FAILURE() << "free space byte " << at << " is not erased";
      break;
    }
  }
  return files;
}

// Every rule of the volume header and of each file's header and checksums.
inline void ExpectVolumeHolds(Span volume, std::uint32_t blockSize) {
  ASSERT_GE(volume.size(), sizeof(EFI_FIRMWARE_VOLUME_HEADER));
  EFI_FIRMWARE_VOLUME_HEADER fv;
  std::memcpy(&fv, volume.data(), sizeof fv);
  EXPECT_EQ(fv.Signature, EFI_FVH_SIGNATURE);
  EXPECT_TRUE(GuidEquals(fv.FileSystemGuid, EFI_FIRMWARE_FILE_SYSTEM2_GUID));
  EXPECT_EQ(fv.FvLength, volume.size());
  EXPECT_EQ(fv.HeaderLength, sizeof fv);
  EXPECT_EQ(fv.Revision, EFI_FVH_REVISION);
  EXPECT_NE(fv.Attributes & EFI_FVB2_ERASE_POLARITY, 0u);
  EXPECT_EQ(fv.BlockMap[0].Length, blockSize);
  EXPECT_EQ(std::uint64_t{fv.BlockMap[0].NumBlocks} * blockSize, volume.size());
  EXPECT_EQ(fv.BlockMap[1].NumBlocks, 0u);
  EXPECT_EQ(fv.BlockMap[1].Length, 0u);
  std::uint16_t sum = 0;
  // The words are little-endian and include the checksum field, which is chosen so that the 16-bit
  // sum wraps to zero.
  for (std::size_t i = 0; i < sizeof fv; i += 2) {
    sum = static_cast<std::uint16_t>(sum + (volume[i] | volume[i + 1] << 8));
  }
  EXPECT_EQ(sum, 0) << "volume header checksum";
  for (const WalkedFile& file : WalkFiles(volume)) {
    EXPECT_EQ(file.Offset % FFS_FILE_ALIGNMENT, 0u);
    const Span header = volume.subspan(file.Offset, sizeof(EFI_FFS_FILE_HEADER));
    // The header checksum counts State and FileChecksum as zero, so both are taken out of the sum
    // first.
    EXPECT_EQ(static_cast<std::uint8_t>(Sum8(header) - file.Header.State - file.Header.FileChecksum), 0)
        << "header checksum of the file at " << file.Offset;
    EXPECT_NE(file.Header.Attributes & FFS_ATTRIB_CHECKSUM, 0);
    // FileChecksum balances the data: bytes summing to 0x30 need 0xD0.
    EXPECT_EQ(static_cast<std::uint8_t>(Sum8(file.Data) + file.Header.FileChecksum), 0)
        << "data checksum of the file at " << file.Offset;
    EXPECT_EQ(file.Header.State, 0xF8) << "data valid, erase polarity 1";
  }
}

}  // namespace firmware_volume_test
