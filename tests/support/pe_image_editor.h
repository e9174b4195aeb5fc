// A small editor of a PE32+ image file's headers, in place, for the loader's
// tests of malformed and rebuilt variants of an image the linker made.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "uefi/pe_image.h"

namespace pe_test {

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
  // The file offset of the byte at `rva`, inside a section's raw data.
  std::size_t FileOffsetOf(std::uint32_t rva) const {
    for (std::size_t i = 0; i < File().NumberOfSections; ++i) {
      const IMAGE_SECTION_HEADER section = Section(i);
      if (rva >= section.VirtualAddress && rva - section.VirtualAddress < section.SizeOfRawData) {
        return section.PointerToRawData + (rva - section.VirtualAddress);
      }
    }
    ADD_FAILURE() << "RVA " << rva << " has no file bytes";
    return 0;
  }
  // The file offset of the first relocation block of the image.
  std::size_t RelocationTableOffset() const {
    return FileOffsetOf(Optional().DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC].VirtualAddress);
  }

  // Links the image anew for `imageBase`: every address its base relocations
  // name is shifted there, as a linker with that base would have written it.
  void Rebase(std::uint64_t imageBase) {
    const std::uint64_t delta = imageBase - Optional().ImageBase;
    const IMAGE_DATA_DIRECTORY table = Optional().DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
    for (std::uint32_t at = 0; at < table.Size;) {
      const auto block = Read<IMAGE_BASE_RELOCATION>(FileOffsetOf(table.VirtualAddress + at));
      for (std::uint32_t entry = sizeof(block); entry < block.SizeOfBlock; entry += 2) {
        const auto value = Read<std::uint16_t>(FileOffsetOf(table.VirtualAddress + at + entry));
        if ((value >> 12) != IMAGE_REL_BASED_DIR64) continue;
        const std::size_t site = FileOffsetOf(block.VirtualAddress + (value & 0x0FFFu));
        Write<std::uint64_t>(site, Read<std::uint64_t>(site) + delta);
      }
      at += block.SizeOfBlock;
    }
    Write<std::uint64_t>(OptionalHeaderOffset() + offsetof(IMAGE_OPTIONAL_HEADER64, ImageBase), imageBase);
  }

 private:
  std::vector<std::uint8_t>& bytes_;
};

}  // namespace pe_test
