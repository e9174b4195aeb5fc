// nvramctl layout [SELECTOR] [FIELD] [--json]: the setup layout tables of a
// booted setup_layout_smm. Without SELECTOR, one line for each of the five
// tables; with SELECTOR, every row of that table; with FIELD too, that
// field's offset and size.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace nvramctl {

// `operands` are SELECTOR and FIELD as typed (none, one or both). Returns the
// exit status: 0, or kExitFailure with a one-line message on `err` when FIELD
// is not in the table. Throws ToolError (kExitUsage) for a selector other
// than 0..4 or too many operands.
int RunLayoutCommand(const std::vector<std::string>& operands, bool json, std::ostream& out,
                     std::ostream& err);

}  // namespace nvramctl
