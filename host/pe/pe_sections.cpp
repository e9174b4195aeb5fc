#include "host/pe/pe_sections.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace host::pe {
namespace {

[[noreturn]] void Refuse(const std::string& why) { throw PeImageError(why); }

constexpr std::uint32_t kContents =
    IMAGE_SCN_CNT_CODE | IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_CNT_UNINITIALIZED_DATA;
// The flags an image's section may carry: its contents, data reached through
// the global pointer, and the memory flags; the rest are reserved or valid only
// in object files (alignment, link-time and relocation-overflow flags).
constexpr std::uint32_t kImageSectionFlags = kContents | IMAGE_SCN_GPREL | IMAGE_SCN_MEM_DISCARDABLE |
                                             IMAGE_SCN_MEM_NOT_CACHED | IMAGE_SCN_MEM_NOT_PAGED |
                                             IMAGE_SCN_MEM_SHARED | IMAGE_SCN_MEM_EXECUTE |
                                             IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE;

std::string SectionName(const IMAGE_SECTION_HEADER& header) {
  const auto* name = reinterpret_cast<const char*>(header.Name);
  return std::string(name, strnlen(name, sizeof(header.Name)));
}

struct RawRange {
  std::uint64_t Start;
  std::uint64_t End;
  std::size_t Section;
};

// What the section's flags say of it, and its raw data against them: code and
// initialized data come from the file; only uninitialized data may have none.
void CheckContents(const IMAGE_SECTION_HEADER& header, const PeSection& section, const std::string& label) {
  const std::uint32_t flags = header.Characteristics;
  if ((flags & ~kImageSectionFlags) != 0) {
    Refuse(label + " has flags " + Hex(flags & ~kImageSectionFlags) + " that no image section carries");
  }
  if ((flags & kContents) == 0) Refuse(label + " declares no contents (code, initialized or uninitialized data)");
  if (section.Execute && section.Write) Refuse(label + " is both writable and executable");
  if (((flags & IMAGE_SCN_CNT_CODE) != 0) != section.Execute) {
    Refuse(label + " is code that is not executable, or executable without being code");
  }
  const bool initialized = (flags & (IMAGE_SCN_CNT_CODE | IMAGE_SCN_CNT_INITIALIZED_DATA)) != 0;
  if (initialized && (header.SizeOfRawData == 0 || header.PointerToRawData == 0)) {
    Refuse(label + " holds code or initialized data but has no raw data");
  }
  // Code is never zero-filled: its raw data covers it.
  if (section.Execute && header.SizeOfRawData < section.MemorySize) {
    Refuse(label + ": its code of " + Hex(section.MemorySize) + " bytes has only " +
           Hex(header.SizeOfRawData) + " bytes of raw data");
  }
}

// The raw data in the file: whole FileAlignment units at a multiple of it,
// no more than the section's size rounded up to that unit.
void CheckRawData(const IMAGE_SECTION_HEADER& header, const PeSection& section, const PeHeaders& headers,
                  std::size_t fileSize, const std::string& label) {
  const IMAGE_OPTIONAL_HEADER64& optional = headers.Optional;
  const std::uint64_t start = header.PointerToRawData;
  const std::uint64_t size = header.SizeOfRawData;
  if (start > fileSize || fileSize - start < size) {
    Refuse(label + ": its " + Hex(size) + " bytes at file offset " + Hex(start) + " lie outside the file");
  }
  if (start % optional.FileAlignment != 0 || size % optional.FileAlignment != 0) {
    Refuse(label + ": its raw data (" + Hex(size) + " bytes at file offset " + Hex(start) +
           ") is not in whole units of the file alignment " + Hex(optional.FileAlignment));
  }
  if (start < optional.SizeOfHeaders) {
    Refuse(label + ": its raw data at file offset " + Hex(start) + " overlaps the headers (" +
           Hex(optional.SizeOfHeaders) + " bytes)");
  }
  if (size > AlignUp(section.MemorySize, optional.FileAlignment)) {
    Refuse(label + ": " + Hex(size) + " bytes of raw data for " + Hex(section.MemorySize) +
           " bytes in memory");
  }
}

// In memory: at the next multiple of SectionAlignment after what comes before
// (the headers for the first), and inside SizeOfImage.
void CheckPlace(const IMAGE_SECTION_HEADER& header, const PeSection& section, const PeHeaders& headers,
                std::uint64_t expected, const std::string& label) {
  const IMAGE_OPTIONAL_HEADER64& optional = headers.Optional;
  const std::string place = label + " at RVA " + Hex(header.VirtualAddress);
  if (header.VirtualAddress % optional.SectionAlignment != 0) {
    Refuse(place + " is not a multiple of the section alignment " + Hex(optional.SectionAlignment));
  }
  if (header.VirtualAddress < expected) {
    Refuse(place + " overlaps the headers or the section before it, which reach " + Hex(expected));
  }
  if (header.VirtualAddress > expected) {
    Refuse(place + " leaves a gap after the headers or the section before it, which end at " + Hex(expected));
  }
  const std::uint64_t end = std::uint64_t{header.VirtualAddress} + section.MemorySize;
  if (end > optional.SizeOfImage) {
    Refuse(label + " (RVA " + Hex(header.VirtualAddress) + ", " + Hex(section.MemorySize) +
           " bytes) lies outside the image of " + Hex(optional.SizeOfImage) + " bytes");
  }
}

void CheckRawRangesApart(std::vector<RawRange> ranges, const std::vector<PeSection>& sections) {
  std::sort(ranges.begin(), ranges.end(),
            [](const RawRange& a, const RawRange& b) { return a.Start < b.Start; });
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].Start < ranges[i - 1].End) {
      Refuse("the raw data of sections '" + sections[ranges[i - 1].Section].Name + "' and '" +
             sections[ranges[i].Section].Name + "' overlap in the file at " + Hex(ranges[i].Start));
    }
  }
}

}  // namespace

std::vector<PeSection> LaySections(std::span<const std::uint8_t> file, const PeHeaders& headers,
                                   std::vector<std::uint8_t>& layout) {
  const IMAGE_OPTIONAL_HEADER64& optional = headers.Optional;
  std::vector<PeSection> sections;
  std::vector<RawRange> rawRanges;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> copies;  // file offset, bytes
  std::uint64_t next = AlignUp(optional.SizeOfHeaders, optional.SectionAlignment);
  for (std::uint16_t i = 0; i < headers.File.NumberOfSections; ++i) {
    const auto header = ReadFileStruct<IMAGE_SECTION_HEADER>(
        file, headers.SectionTable + i * sizeof(IMAGE_SECTION_HEADER), sizeof(IMAGE_SECTION_HEADER),
        "section table");
    PeSection section;
    section.Name = SectionName(header);
    section.VirtualAddress = header.VirtualAddress;
    section.MemorySize = header.VirtualSize != 0 ? header.VirtualSize : header.SizeOfRawData;
    section.Execute = (header.Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
    section.Write = (header.Characteristics & IMAGE_SCN_MEM_WRITE) != 0;
    const std::string label = "section " + std::to_string(i) + " '" + section.Name + "'";
    CheckContents(header, section, label);
    CheckPlace(header, section, headers, next, label);
    const bool bssOnly = (header.Characteristics & IMAGE_SCN_CNT_UNINITIALIZED_DATA) != 0 &&
                         header.PointerToRawData == 0;
    if (!bssOnly && header.SizeOfRawData != 0) {
      CheckRawData(header, section, headers, file.size(), label);
      rawRanges.push_back({header.PointerToRawData, std::uint64_t{header.PointerToRawData} + header.SizeOfRawData, i});
      copies.emplace_back(header.PointerToRawData, std::min(header.SizeOfRawData, section.MemorySize));
    } else {
      copies.emplace_back(0, 0);
    }
    next = AlignUp(std::uint64_t{header.VirtualAddress} + section.MemorySize, optional.SectionAlignment);
    sections.push_back(std::move(section));
  }
  if (next != optional.SizeOfImage) {
    Refuse("image size " + Hex(optional.SizeOfImage) + " is not where the last section ends, " + Hex(next));
  }
  CheckRawRangesApart(std::move(rawRanges), sections);
  layout.assign(optional.SizeOfImage, 0);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (copies[i].second != 0) {
      std::memcpy(layout.data() + sections[i].VirtualAddress, file.data() + copies[i].first, copies[i].second);
    }
  }
  return sections;
}

}  // namespace host::pe
