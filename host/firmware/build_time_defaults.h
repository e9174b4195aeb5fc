// The build-time defaults: the raw section of the firmware file
// DefaultsFileGuid, a header-less store image holding "StdDefaults" and
// "MfgDefaults" under DefaultsVariableGuid. Generated at build time from
// tools/build_defaults/platform_defaults.txt; library nvram_build_defaults.
#pragma once

#include <cstdint>
#include <span>

namespace host {

// The bytes of the image, valid for the life of the program.
std::span<const std::uint8_t> BuildTimeDefaultsImage();

}  // namespace host
