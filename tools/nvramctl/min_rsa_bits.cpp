#include "min_rsa_bits.h"

#include "argument_text.h"
#include "host/signature/signer_key_floor.h"
#include "tool_error.h"

namespace nvramctl {

unsigned ReadMinRsaBits(const std::optional<std::string>& text) {
  if (!text) return host::kDefaultMinSignerKeyBits;
  const std::optional<std::uint64_t> bits = ParseNumber(*text);
  if (!bits || !host::IsSignerKeyFloor(*bits)) {
    throw ToolError(kExitUsage, "malformed --min-rsa-bits '" + *text + "': expected a key size of " +
                                    std::to_string(host::kLowestMinSignerKeyBits) + " to " +
                                    std::to_string(host::kHighestMinSignerKeyBits) + " bits");
  }
  return static_cast<unsigned>(*bits);
}

}  // namespace nvramctl
