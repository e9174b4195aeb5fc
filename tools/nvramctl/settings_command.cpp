/*
 * Lists the values the setting override provider has received, as JSON and as text. A single loop
 * builds both, so they keep the same order, and the text's headline goes in front once the loop is
 * done. A refused value is reported with its status and does not make the command fail.
 */
#include "settings_command.h"

#include "hex_text.h"
#include "tool_error.h"

namespace nvramctl {

CommandOutcome RunSettings(const Request& request, BootSession& session) {
  const std::vector<host::SettingHandOver>& received =
      session.Machine().Platform().SettingOverride().Received();
  CommandOutcome outcome;
  Json values = Json::array();
  std::string text;
  for (const host::SettingHandOver& value : received) {
    const bool accepted = value.Answer == EFI_SUCCESS;
    // The ID is written as hex text because many JSON readers hold numbers as doubles, which are
    // not exact for every integer above 2^53; 0x800000000000700B would lose its low digits.
    values.push_back({{"item_id", Hex(value.ItemId, 16)},
                      {"size", value.Value.size()},
                      {"value", HexString(value.Value)},
                      {"status", StatusName(value.Answer)}});
    text += "  " + Hex(value.ItemId, 16) + "  " + std::to_string(value.Value.size()) +
            (value.Value.size() == 1 ? " byte:  " : " bytes: ") + HexString(value.Value) +
            (accepted ? "" : "  refused: " + StatusName(value.Answer)) + "\n";
  }
  outcome.Document = {{"command", CommandName(request.Which)}, {"received", values}};
  outcome.Text = received.empty()
                     ? "settings: the provider received no values\n"
                     : "settings: the provider received " + std::to_string(received.size()) +
                           (received.size() == 1 ? " value" : " values") + "\n" + text;
  return outcome;
}

}  // namespace nvramctl
