// The --cmos INDEX=VALUE options: the bytes the emulated CMOS holds when the
// machine powers on, so that a boot meets the switches a platform keeps there.
#pragma once

#include <string>
#include <vector>

#include "host/smm/cmos_device.h"

namespace nvramctl {

// All zero but the bytes set, each INDEX=VALUE as typed (decimal, or hex with
// 0x; every index 0x00-0xFF as ports 0x72/0x73 reach them); a later setting
// of an index wins. Throws ToolError (kExitUsage) for a malformed setting or
// a number beyond a byte.
host::CmosDevice::Contents ReadCmosContents(const std::vector<std::string>& settings);

}  // namespace nvramctl
