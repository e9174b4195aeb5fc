#include "batch.h"

#include <string>

#include "booted_commands.h"
#include "command_line.h"
#include "request.h"
#include "tool_error.h"
#include "update_commands.h"

namespace nvramctl {

namespace {

// Why a command cannot be a batch line, or null when it can.
const char* NotInBatch(const Request& request) {
  if (request.Which == Command::Batch) return "batch does not nest";
  if (request.Image) return "an IMAGE file is read without booting: run it on its own";
  if (request.Which == Command::Dump) {
    return "dump reads the flash file without booting: run it after the batch";
  }
  if (request.Which == Command::Mount) return "mount serves until unmounted: run it on its own";
  return nullptr;
}

// The line's command, checked; ToolError (kExitUsage) when malformed.
Request ParseLine(const std::string& line, bool json) {
  CLI::App app{"", "batch"};
  CommandOptions options;
  SetupCommands(app, options);
  try {
    app.parse(line, false);
  } catch (const CLI::CallForHelp&) {
    throw ToolError(kExitUsage, "no help in a batch: see nvramctl --help");
  } catch (const CLI::ParseError& error) {
    throw ToolError(kExitUsage, ParseFailure(app, error));
  }
  if (options.Selected == Command::Layout) {
    throw ToolError(kExitUsage, "layout boots a driver of its own: run it outside a batch");
  }
  if (options.Selected == Command::Siglist || options.Selected == Command::Sign) {
    throw ToolError(kExitUsage, std::string(CommandName(options.Selected)) +
                                    " builds a file without booting: run it outside a batch");
  }
  if (options.Selected == Command::Regions) {
    throw ToolError(kExitUsage, "regions reads a whole image without booting: run it outside a batch");
  }
  Request request = ReadRequest(options, json);
  if (const char* reason = NotInBatch(request)) throw ToolError(kExitUsage, reason);
  return request;
}

// Blanks before the '#' are allowed, but a '#' further along a line does not make it a comment
// here.
bool Skipped(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t");
  return first == std::string::npos || line[first] == '#';
}

}  // namespace

int RunBatch(std::istream& in, BootSession& session, bool json, std::ostream& out,
             std::ostream& err) {
  bool failed = false;
  std::size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Skipped(line)) continue;
    try {
      const Request request = ParseLine(line, json);
      CheckCarryOverOutput(request, session.FlashPath());
      if (!RunBootedCommand(request, session, out, err, true)) failed = true;
    } catch (const ToolError& error) {
      err << "nvramctl: line " << number << ": " << error.what() << "\n";
      if (error.ExitCode() == kExitUsage) return kExitUsage;
      failed = true;  // a value file that cannot be read fails that command only
    }
  }
  return failed ? kExitFailure : 0;
}

}  // namespace nvramctl
