/*
 * Splits each setting at its first '=', converts the two halves and stores the bytes under the
 * numeric ID, with one shared check for whatever went wrong.
 */
#include "setting_items.h"

#include <optional>

#include "argument_text.h"
#include "tool_error.h"

namespace nvramctl {

SettingItems ReadSettingItems(const std::vector<std::string>& settings) {
  SettingItems items;
  for (const std::string& setting : settings) {
    const std::string_view text = setting;
    const std::size_t equals = text.find('=');
    std::optional<std::uint64_t> id;
    std::optional<std::vector<std::uint8_t>> value;
    // Without an '=', both optionals stay unset and the check below reports the setting.
    if (equals != std::string_view::npos) {
      const std::string_view idText = text.substr(0, equals);
      // No K or M suffix: an item ID is a name, not a size.
      const bool scaled = !idText.empty() && std::string_view("KkMm").find(idText.back()) !=
                                                 std::string_view::npos;
      // A suffixed ID such as 16K leaves id unset and so ends in the same error.
      if (!scaled) id = ParseNumber(idText);
      value = ParseHexBytes(text.substr(equals + 1));
    }
    // The empty test catches "0x10=", which names an item but gives it no bytes.
    if (!id || !value || value->empty()) {
      throw ToolError(kExitUsage,
                      "malformed --setting '" + setting +
                          "': expected ID=HEX, a 64-bit item ID and the value's bytes in hex, "
                          "e.g. 0x800000000000700B=01");
    }
    // Assignment replaces an earlier value, which is what lets the last setting of an ID win.
    items[*id] = std::move(*value);
  }
  return items;
}

}  // namespace nvramctl
