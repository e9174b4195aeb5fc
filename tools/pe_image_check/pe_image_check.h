// The check of a shipped driver image: what the SMM dispatcher and a
// platform's image builder demand of a PE32+ EFI boot service driver.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pe_image_check {

enum class PeImageFault {
  Malformed,                  // headers or section table beyond the file, or not PE32+
  Imports,                    // an import, delay-import, bound-import or IAT directory
  NoBaseRelocations,          // relocations stripped, or no directory whose blocks hold together
  WrongMachine,               // not x86-64
  WrongSubsystem,             // not an EFI boot service driver
  WritableExecutableSection,  // a section both writable and executable
  WrongEntryPoint,            // the entry point is not the driver's entry function
};

struct PeSection {
  std::string Name;
  std::uint32_t VirtualAddress = 0;
  std::uint32_t VirtualSize = 0;
  std::uint32_t Characteristics = 0;
};

// What the check read of the image, for its report.
struct PeImageFacts {
  std::uint16_t Machine = 0;
  std::uint16_t Subsystem = 0;
  std::uint64_t ImageBase = 0;
  std::uint32_t EntryPoint = 0;  // RVA
  std::uint32_t RelocationBytes = 0;
  std::vector<PeSection> Sections;
};

struct PeImageReport {
  PeImageFacts Facts;
  std::vector<PeImageFault> Faults;  // each fault once, in the order of PeImageFault
};

// Checks `image` against every rule above; `entryFunction` is the RVA of the
// driver's entry function. A Malformed image is reported with that fault alone.
[[nodiscard]] PeImageReport CheckPeImage(std::span<const std::uint8_t> image,
                                         std::uint32_t entryFunction);

// One line of text for `fault`.
[[nodiscard]] const char* PeImageFaultText(PeImageFault fault);

}  // namespace pe_image_check
