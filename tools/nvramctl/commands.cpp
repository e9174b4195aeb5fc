#include "commands.h"

#include "dump.h"
#include "host/image_store_set.h"
#include "json_output.h"
#include "text_output.h"
#include "variable_query.h"

namespace nvramctl {

namespace {

void PrintJson(std::ostream& out, const Json& json) { out << json.dump(2) << "\n"; }

void RunDump(const Options& options, const host::ImageStoreSet& image, std::ostream& out) {
  const DumpFacts facts = GatherDumpFacts(image, options.Image);
  if (options.Json) {
    PrintJson(out, DumpJson(facts));
  } else {
    PrintDumpText(out, facts);
  }
}

void RunList(const Options& options, const host::ImageStoreSet& image, std::ostream& out) {
  const std::vector<VariableEntry> entries = ListVariables(image);
  if (options.Json) {
    PrintJson(out, ListJson(entries));
  } else {
    PrintListText(out, entries);
  }
}

void RunGet(const Options& options, const host::ImageStoreSet& image, std::ostream& out) {
  const VariableValue value =
      ReadVariable(image, VariableNameArgument(options.Name), VariableGuidArgument(options.Guid));
  if (options.Raw) {
    out.write(reinterpret_cast<const char*>(value.Data.data()),
              static_cast<std::streamsize>(value.Data.size()));
  } else if (options.Json) {
    PrintJson(out, ValueJson(value));
  } else {
    PrintValueText(out, value);
  }
}

using Runner = void (*)(const Options&, const host::ImageStoreSet&, std::ostream&);
struct CommandRunner {
  Command Which;
  Runner Run;
};
constexpr CommandRunner kRunners[] = {
    {Command::Dump, RunDump},
    {Command::List, RunList},
    {Command::Get, RunGet},
};

}  // namespace

void RunCommand(const Options& options, std::ostream& out) {
  // Malformed arguments are reported before the image is read.
  if (options.Selected == Command::Get) {
    (void)VariableNameArgument(options.Name);
    (void)VariableGuidArgument(options.Guid);
  }
  const host::ImageStoreSet image = host::ImageStoreSet::FromFile(
      options.Image, options.StoreOnly ? host::ImageLayout::StoreOnly : host::ImageLayout::Volume);
  for (const CommandRunner& runner : kRunners) {
    if (runner.Which == options.Selected) runner.Run(options, image, out);
  }
}

}  // namespace nvramctl
