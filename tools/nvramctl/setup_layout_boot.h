// Boots setup_layout_smm alone on an emulated SMM platform and reads one of
// its tables through SetupLayoutProtocol, as an SMM caller would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nvramctl {

struct LayoutField {
  std::string Name;
  std::uint64_t Offset = 0;
  std::uint64_t Size = 0;
};

// The rows of table `selector` (0..4), copied out of the booted driver.
// Throws ToolError (kExitFailure) when the driver does not start, installs no
// protocol, or hands out no table for the selector.
std::vector<LayoutField> ReadSetupLayoutTable(std::uint8_t selector);

}  // namespace nvramctl
