// A PE32+ driver image file checked and laid out as it lies in memory, ready
// to be copied to its load address. The file comes from outside the tool, so
// every header field that places bytes is checked against the file and the
// image before it is used; anything that does not hold together is refused.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace host::pe {

// A file that is not a loadable driver image; what() says why, in one line.
class PeImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PeSection {
  std::string Name;
  std::uint32_t VirtualAddress = 0;  // RVA, a multiple of the section alignment
  std::uint32_t MemorySize = 0;      // bytes in memory
  bool Execute = false;
  bool Write = false;  // never together with Execute
};

struct PeImage {
  std::uint64_t LinkBase = 0;      // the optional header's ImageBase
  std::uint32_t EntryPoint = 0;    // RVA, inside an executable section
  std::uint32_t HeadersSize = 0;   // SizeOfHeaders: mapped read-only at RVA 0
  std::vector<PeSection> Sections;  // in address order, not overlapping
  // SizeOfImage bytes: headers and sections at their RVAs, the rest zero.
  std::vector<std::uint8_t> Layout;
  // RVAs of the 64-bit addresses that the load address shifts.
  std::vector<std::uint32_t> Fixups;
};

// Checks the file and lays it out.
//   PeImageError  not an x86-64 PE32+ image of a UEFI subsystem; a header,
//                 section or relocation block outside the file or the image;
//                 a section both writable and executable; an import; a base
//                 relocation type other than DIR64 and ABSOLUTE; relocations
//                 stripped
PeImage ParsePeImage(std::span<const std::uint8_t> file);

}  // namespace host::pe
