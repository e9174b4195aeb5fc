// The FFS file State byte of a main-store volume, as the region logic reads it.
#pragma once

#include <cstdint>

#include "dump_facts.h"

namespace nvramctl {

// Logical state 32: a stored 0xFF, or no volume header.
inline constexpr std::uint8_t kNoRegionState = 32;

FfsStateFacts DecodeFfsState(std::uint8_t stored);

}  // namespace nvramctl
