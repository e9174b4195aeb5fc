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

#include "host/pe/pe_format.h"

namespace pe_test {

// Skips the test in a build that could not make the image.
#define REQUIRE_PE_TEST_IMAGE()                                                 \
  do {                                                                          \
    if (std::string(PE_TEST_IMAGE).empty())                                     \
      GTEST_SKIP() << "built without clang++ and lld-link: no test image";      \
  } while (false)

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
    return Read<host::pe::DosHeader>(0).NewHeaderOffset + 4;
  }
  std::size_t OptionalHeaderOffset() const {
    return FileHeaderOffset() + sizeof(host::pe::FileHeader);
  }
  std::size_t SectionOffset(std::size_t index) const {
    return OptionalHeaderOffset() + Read<host::pe::FileHeader>(FileHeaderOffset()).SizeOfOptionalHeader +
           index * sizeof(host::pe::SectionHeader);
  }
  std::size_t DirectoryOffset(std::size_t index) const {
    return OptionalHeaderOffset() + offsetof(host::pe::OptionalHeader64, DataDirectories) +
           index * sizeof(host::pe::DataDirectory);
  }
  host::pe::FileHeader File() const { return Read<host::pe::FileHeader>(FileHeaderOffset()); }
  host::pe::OptionalHeader64 Optional() const {
    return Read<host::pe::OptionalHeader64>(OptionalHeaderOffset());
  }
  host::pe::SectionHeader Section(std::size_t index) const {
    return Read<host::pe::SectionHeader>(SectionOffset(index));
  }
  // The index of the section named `name`.
  std::size_t SectionNamed(const char* name) const {
    for (std::size_t i = 0; i < File().NumberOfSections; ++i) {
      if (std::strncmp(Section(i).Name, name, sizeof(Section(i).Name)) == 0) return i;
    }
    ADD_FAILURE() << "no section " << name;
    return 0;
  }
  // The file offset of the first relocation block of the image.
  std::size_t RelocationTableOffset() const {
    const host::pe::SectionHeader reloc = Section(SectionNamed(".reloc"));
    const host::pe::DataDirectory table = Optional().DataDirectories[host::pe::kDirectoryBaseRelocation];
    return reloc.PointerToRawData + (table.VirtualAddress - reloc.VirtualAddress);
  }

 private:
  std::vector<std::uint8_t>& bytes_;
};

}  // namespace pe_test
