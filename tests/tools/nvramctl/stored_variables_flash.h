// Flash files laid down byte by byte by the image builder, holding the
// variables a test names: the way to start the tool on stored secure boot
// state (keys with authenticated attributes, a stored mode) that no
// unauthenticated write can make.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/image_builder/nvram_image_builder.h"

namespace nvramctl_test {

// One non-volatile variable of the store (boot-services access is implied).
struct StoredVariable {
  std::u16string Name;
  EFI_GUID Guid{};
  bool Runtime = true;
  // Time-based authenticated: the record carries the attribute and this AuthStamp.
  bool TimeBased = false;
  std::uint64_t AuthStamp = 0;
  nvimage::Bytes Data;
};

// A volume of one region (0x40000 bytes) whose store holds exactly `variables`,
// behind the extended volume header `ext` (none by default).
nvimage::Bytes VolumeHolding(const std::vector<StoredVariable>& variables,
                             const nvimage::ExtendedHeader& ext = {});

// A flash file as nvramctl makes it by default (two regions of 0x40000):
// the first a volume whose store holds an empty "StdDefaults" (so that a first
// boot writes nothing of its own) and `variables`, the second erased.
void WriteFlashHolding(const std::filesystem::path& file,
                       const std::vector<StoredVariable>& variables);

}  // namespace nvramctl_test
