// The section table of a PE32+ image: each section checked against the rules
// for images and copied to its place in the image as laid out in memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/pe/pe_headers.h"
#include "host/pe/pe_image.h"

namespace host::pe {

// Reads the section table and, once every section holds, sets `layout` to
// SizeOfImage bytes of zero with each section's file bytes at its RVA. In memory the sections follow the headers and one
// another, each at the next multiple of SectionAlignment, and SizeOfImage ends
// with the last; in the file their raw data lies at multiples of FileAlignment,
// in whole FileAlignment units, after the headers and in no other section's.
//   PeImageError  a section that breaks one of these rules, lies outside the
//                 file or the image, is both writable and executable, declares
//                 no contents, is code not marked executable (or the reverse),
//                 or has code or initialized data without raw data to hold it
std::vector<PeSection> LaySections(std::span<const std::uint8_t> file, const PeHeaders& headers,
                                   std::vector<std::uint8_t>& layout);

}  // namespace host::pe
