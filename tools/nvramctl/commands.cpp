#include "commands.h"

#include "batch.h"
#include "boot_session.h"
#include "booted_commands.h"
#include "dump.h"
#include "flash_region_dump.h"
#include "host/image_store_set.h"
#include "json_output.h"
#include "layout_command.h"
#include "request.h"
#include "text_output.h"
#include "tool_error.h"
#include "variable_query.h"

namespace nvramctl {

namespace {

void PrintJson(std::ostream& out, const Json& json) { out << json.dump(2) << "\n"; }

void RunDump(const Request& request, const host::ImageStoreSet& image, std::ostream& out) {
  const DumpFacts facts = GatherDumpFacts(image, *request.Image);
  if (request.Json) {
    PrintJson(out, DumpJson(facts));
  } else {
    PrintDumpText(out, facts);
  }
}

void RunList(const Request& request, const host::ImageStoreSet& image, std::ostream& out) {
  const std::vector<VariableEntry> entries = ListVariables(image);
  if (request.Json) {
    PrintJson(out, ListJson(entries));
  } else {
    PrintListText(out, entries);
  }
}

void RunGet(const Request& request, const host::ImageStoreSet& image, std::ostream& out) {
  const VariableValue value = ReadVariable(image, request.Name, request.Guid);
  if (request.Raw) {
    out.write(reinterpret_cast<const char*>(value.Data.data()),
              static_cast<std::streamsize>(value.Data.size()));
  } else if (request.Json) {
    PrintJson(out, ValueJson(value));
  } else {
    PrintValueText(out, value);
  }
}

using ImageRunner = void (*)(const Request&, const host::ImageStoreSet&, std::ostream&);
struct CommandRunner {
  Command Which;
  ImageRunner Run;
};
constexpr CommandRunner kImageRunners[] = {
    {Command::Dump, RunDump},
    {Command::List, RunList},
    {Command::Get, RunGet},
};

// The offline form: the image file read through the driver's store code.
void RunImageCommand(const Request& request, std::ostream& out) {
  const host::ImageStoreSet image = host::ImageStoreSet::FromFile(
      *request.Image, request.StoreOnly ? host::ImageLayout::StoreOnly : host::ImageLayout::Volume);
  for (const CommandRunner& runner : kImageRunners) {
    if (runner.Which == request.Which) runner.Run(request, image, out);
  }
}

int RunBooted(const Request& request, BootSession& session, std::istream& in, std::ostream& out,
              std::ostream& err) {
  session.Boot();
  if (request.Which == Command::Batch) return RunBatch(in, session, request.Json, out, err);
  return RunBootedCommand(request, session, out, err, false) ? 0 : kExitFailure;
}

}  // namespace

int RunCommand(const Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
  if (options.Command.Selected == Command::Layout) {  // its own driver, no flash
    return RunLayoutCommand(options.Command.Operands, options.Command.Json || options.Global.Json,
                            out, err);
  }
  // Malformed arguments are reported before any file is read.
  const Request request = ReadRequest(options.Command, options.Global.Json);
  if (request.Image) {
    RunImageCommand(request, out);
    return 0;
  }
  const FlashSettings settings = ReadFlashSettings(options.Global);
  if (request.Which == Command::Dump) {
    DumpFlashRegion(settings, request, out);
    return 0;
  }
  BootSession session(settings);
  int status = 0;
  try {
    status = RunBooted(request, session, in, out, err);
  } catch (const ToolError&) {
    session.Save(err);  // what the boot did to the flash stays, as on a real machine
    throw;
  }
  session.Save(err);
  return status;
}

}  // namespace nvramctl
