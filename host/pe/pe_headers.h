// The headers of a PE32+ image file in front of its section table: the MS-DOS
// header, the COFF file header and the optional header, read and held to the
// PE/COFF rules for images before any of their sizes or offsets is used.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "host/pe/pe_hex.h"
#include "host/pe/pe_image.h"
#include "uefi/pe_image.h"

namespace host::pe {

struct PeHeaders {
  IMAGE_FILE_HEADER File;
  IMAGE_OPTIONAL_HEADER64 Optional;
  std::uint64_t SectionTable;  // file offset
};

// Copies `size` bytes at `offset` of the file into a T (zero beyond them),
// after checking that all of them are there.
template <typename T>
T ReadFileStruct(std::span<const std::uint8_t> file, std::uint64_t offset, std::size_t size,
                 const char* what) {
  if (offset > file.size() || file.size() - offset < size) {
    throw PeImageError(std::string("truncated: the ") + what + " (" + std::to_string(size) +
                       " bytes at file offset " + Hex(offset) + ") runs past the end of the " +
                       std::to_string(file.size()) + "-byte file");
  }
  T value{};
  std::memcpy(&value, file.data() + offset, std::min(size, sizeof(T)));
  return value;
}

// Reads and checks the headers up to the section table, which must lie inside
// SizeOfHeaders.
//   PeImageError  not an x86-64 PE32+ image of a UEFI subsystem; a header cut
//                 off by the end of the file; alignments, ImageBase, SizeOfImage
//                 or SizeOfHeaders against the rules for images
PeHeaders ReadPeHeaders(std::span<const std::uint8_t> file);

// The data directory at `index`; empty when the header has fewer.
IMAGE_DATA_DIRECTORY Directory(const IMAGE_OPTIONAL_HEADER64& optional, std::size_t index);

inline std::uint64_t AlignUp(std::uint64_t value, std::uint64_t align) {
  return (value + align - 1) / align * align;
}

}  // namespace host::pe
