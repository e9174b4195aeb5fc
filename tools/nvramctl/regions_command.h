// nvramctl regions IMAGE [--nvram-at ADDRESS[,BACKUP]] [--flashrom-layout FILE]
// [--json]: what a whole flash image holds (the flash descriptor's regions,
// every firmware volume, the NVRAM main store and its second region with
// their flash addresses below 4 GiB), read without booting.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/flash_map/nvram_choice.h"

namespace nvramctl {

struct RegionsArguments {
  std::optional<std::string> NvramAt;         // ADDRESS[,BACKUP] as typed
  std::optional<std::string> FlashromLayout;  // where the layout file goes
};

// ADDRESS[,BACKUP] as flash addresses. Throws ToolError (kExitUsage) when
// either is not a number.
flash_map::NamedNvram ReadNvramAt(const std::string& text);

// `operands` is IMAGE, read under the lock of a reader (waited for when
// `wait`). Returns 0 after printing the map (and writing the
// layout file). Throws ToolError: kExitUsage for other operands or a
// malformed --nvram-at; kExitFailure, one line naming the file, when the
// image cannot be read or mapped (a damaged descriptor or volume header, no
// NVRAM volume, an ambiguous choice, a named address that starts none) or
// the layout file cannot be written.
int RunRegionsCommand(const std::vector<std::string>& operands, const RegionsArguments& arguments,
                      bool json, bool wait, std::ostream& out);

}  // namespace nvramctl
