// The machine the targets that boot the driver run on: small regions and
// SMRAM keep a boot cheap, most of which is filling fresh SMRAM.
#pragma once

#include "host/boot/booted_machine.h"

namespace nvfuzz {

inline host::BootOptions SmallMachine(UINT64 regionSize, bool twoRegions = true) {
  host::BootOptions options;
  options.RegionSize = regionSize;
  options.TwoRegions = twoRegions;
  options.SmramSize = UINTN{1} << 20;
  return options;
}

}  // namespace nvfuzz
