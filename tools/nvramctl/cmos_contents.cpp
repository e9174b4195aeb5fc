/*
 * Turns the INDEX=VALUE settings into the bytes the emulated CMOS starts with. Each is split at
 * its first '=', and one malformed setting rejects them all.
 */
#include "cmos_contents.h"

#include <optional>

#include "argument_text.h"
#include "tool_error.h"

namespace nvramctl {

namespace {

std::optional<std::uint8_t> ByteNumber(std::string_view text) {
  const std::optional<std::uint64_t> number = ParseNumber(text);
  // Checked before the cast, which would otherwise turn 0x100 into 0.
  if (!number || *number > 0xFF) return std::nullopt;
  return static_cast<std::uint8_t>(*number);
}

}  // namespace

host::CmosDevice::Contents ReadCmosContents(const std::vector<std::string>& settings) {
  host::CmosDevice::Contents contents{};
  for (const std::string& setting : settings) {
    const std::string_view text = setting;
    const std::size_t equals = text.find('=');
    const std::optional<std::uint8_t> index =
        equals == std::string_view::npos ? std::nullopt : ByteNumber(text.substr(0, equals));
    const std::optional<std::uint8_t> value =
        equals == std::string_view::npos ? std::nullopt : ByteNumber(text.substr(equals + 1));
    if (!index || !value) {
      throw ToolError(kExitUsage, "malformed --cmos '" + setting +
                                      "': expected INDEX=VALUE, each a byte (0-255 or 0x00-0xFF)");
    }
    // "0x78=0x04" stores 4 at index 120; bytes without a setting keep zero.
    contents[*index] = *value;
  }
  return contents;
}

}  // namespace nvramctl
