// The --min-rsa-bits option: the smallest RSA key that the booted platform's
// signature service accepts from a signer. It stands for another firmware
// module, so the floor is the platform's, as a crypto module that accepts the
// 1024-bit keys of the UEFI conformance tests would have it.
#pragma once

#include <optional>
#include <string>

namespace nvramctl {

// The floor as typed (decimal, or hex with 0x), host::kDefaultMinSignerKeyBits
// when not given. Throws ToolError (kExitUsage) for a malformed number or one
// outside host::IsSignerKeyFloor (1024 to 16384).
unsigned ReadMinRsaBits(const std::optional<std::string>& text);

}  // namespace nvramctl
