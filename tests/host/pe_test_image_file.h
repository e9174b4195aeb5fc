// The loader tests' driver image (pe_test_image/), as the build made it, and a
// small editor of its headers for the malformed variants.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "uefi/pe_image.h"

namespace pe_test {

inline std::vector<std::uint8_t> TestImageBytes() {
  std::ifstream in(PE_TEST_IMAGE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads and writes the headers of an image file in place.
class ImageEditor {
 public:
  explicit ImageEditor(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  template <typename T>
  T Read(std::size_t offset) const {
    T value{};
    std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
  }
  template <typename T>
  void Write(std::size_t offset, const T& value) {
    std::memcpy(bytes_.data() + offset, &value, sizeof(T));
  }

  std::size_t FileHeaderOffset() const {
    return Read<IMAGE_DOS_HEADER>(0).e_lfanew + 4;
  }
  std::size_t OptionalHeaderOffset() const {
    return FileHeaderOffset() + sizeof(IMAGE_FILE_HEADER);
  }
  std::size_t SectionOffset(std::size_t index) const {
    return OptionalHeaderOffset() + Read<IMAGE_FILE_HEADER>(FileHeaderOffset()).SizeOfOptionalHeader +
           index * sizeof(IMAGE_SECTION_HEADER);
  }
  std::size_t DirectoryOffset(std::size_t index) const {
    return OptionalHeaderOffset() + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) +
           index * sizeof(IMAGE_DATA_DIRECTORY);
  }
  IMAGE_FILE_HEADER File() const { return Read<IMAGE_FILE_HEADER>(FileHeaderOffset()); }
  IMAGE_OPTIONAL_HEADER64 Optional() const {
    return Read<IMAGE_OPTIONAL_HEADER64>(OptionalHeaderOffset());
  }
  IMAGE_SECTION_HEADER Section(std::size_t index) const {
    return Read<IMAGE_SECTION_HEADER>(SectionOffset(index));
  }
  // The index of the section named `name`.
  std::size_t SectionNamed(const char* name) const {
    for (std::size_t i = 0; i < File().NumberOfSections; ++i) {
      if (std::strncmp(reinterpret_cast<const char*>(Section(i).Name), name, 8) == 0) return i;
    }
    ADD_FAILURE() << "no section " << name;
    return 0;
  }
  // The file offset of the first relocation block of the image.
  std::size_t RelocationTableOffset() const {
    const IMAGE_SECTION_HEADER reloc = Section(SectionNamed(".reloc"));
    const IMAGE_DATA_DIRECTORY table = Optional().DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
    return reloc.PointerToRawData + (table.VirtualAddress - reloc.VirtualAddress);
  }

 private:
  std::vector<std::uint8_t>& bytes_;
};

}  // namespace pe_test
