// Numbers in the loader's messages, as a PE dump shows them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace host::pe {

// "0x" and upper-case hex digits.
inline std::string Hex(std::uint64_t value) {
  char text[19];
  std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace host::pe
