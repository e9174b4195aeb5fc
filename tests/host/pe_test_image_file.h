// The loader tests' driver image (pe_test_image/), as the build made it; the
// editor of its headers makes the malformed variants.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/pe_image_editor.h"

namespace pe_test {

inline std::vector<std::uint8_t> TestImageBytes() {
  std::ifstream in(PE_TEST_IMAGE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace pe_test
