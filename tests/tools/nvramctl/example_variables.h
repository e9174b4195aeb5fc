// What the example volume holds for a caller of the read services: every
// variable in enumeration order, with the value it must read as. Built from
// the generator's values, not from the image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "example_values.h"

namespace nvramctl_test {

inline constexpr char kGlobalGuidText[] = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C";

struct ExampleVariable {
  std::string Name;  // UTF-8
  std::string Guid;  // registry form
  std::uint32_t Attributes;
  nvimage::Bytes Value;
  std::string Store;
};

std::vector<ExampleVariable> ExampleVolumeVariables();
std::vector<ExampleVariable> DefaultsImageVariables();

std::string ExampleImagePath();   // the committed volume
std::string DefaultsImagePath();  // the committed bare defaults image

}  // namespace nvramctl_test
