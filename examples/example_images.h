// The example images nvramctl is shown on.
#pragma once

#include "host/image_builder/nvram_image_builder.h"

namespace nvexample {

inline constexpr std::size_t kVolumeSize = 0x10000;
inline constexpr std::size_t kDefaultsSize = 0x200;

// The defaults store image held by "StdDefaults": records from byte 0, no header.
nvimage::Bytes BuildDefaultsImage();

// A 64 KiB NVRAM volume of a PC that has booted a few times.
nvimage::Bytes BuildExampleVolume();

}  // namespace nvexample
