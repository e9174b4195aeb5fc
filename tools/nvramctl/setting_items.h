// The --setting ID=HEX options: the items that the platform's setting override
// provider holds when the machine powers on, so that GetVariable of a setup
// variable shows them over the stored bytes.
#pragma once

#include <string>
#include <vector>

#include "host/boot/booted_machine.h"

namespace nvramctl {

using SettingItems = decltype(host::BootOptions::SettingItems);

// Each ID=HEX as typed: ID a 64-bit number (decimal, or hex with 0x), HEX the
// value's bytes, two digits a byte (at least one byte); a later setting of an
// ID wins. Throws ToolError (kExitUsage) for a malformed setting.
SettingItems ReadSettingItems(const std::vector<std::string>& settings);

}  // namespace nvramctl
