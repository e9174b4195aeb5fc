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
  // False for an image without base relocations (stripped, or no table):
  // nothing says where its addresses are, so it runs only at LinkBase.
  bool Movable = true;
};

// Checks the file against the PE/COFF rules for images and lays it out.
//   PeImageError  not an x86-64 PE32+ image of a UEFI subsystem; headers,
//                 sections or relocations that do not hold together
//                 (pe_headers.h, pe_sections.h, pe_relocations.h); a section
//                 both writable and executable; an import; an entry point
//                 outside the code; relocations marked stripped with a table
PeImage ParsePeImage(std::span<const std::uint8_t> file);

}  // namespace host::pe
