#include "command_line.h"

#include "host/guid_text.h"
#include "host/ucs2_text.h"
#include "tool_error.h"

namespace nvramctl {

namespace {

struct SubcommandEntry {
  Command Which;
  const char* Name;
  const char* Description;
};
constexpr SubcommandEntry kSubcommands[] = {
    {Command::Dump, "dump", "Volume and file headers, every record, the chains and the GUID table"},
    {Command::List, "list", "Every variable: Name-GUID, attributes and size"},
    {Command::Get, "get", "Attributes and value of one variable"},
};

}  // namespace

void SetupCommandLine(CLI::App& app, Options& options) {
  app.description("Reads UEFI variables out of an NVRAM image the way the variable driver does.");
  app.footer(
      "Exit status: 0 success, 1 failure (file, image or variable), 2 malformed arguments.\n");
  app.require_subcommand(1);
  for (const SubcommandEntry& entry : kSubcommands) {
    CLI::App* sub = app.add_subcommand(entry.Name, entry.Description);
    sub->add_option("IMAGE", options.Image, "NVRAM image file")->required();
    if (entry.Which == Command::Get) {
      sub->add_option("NAME", options.Name, "Variable name, e.g. Timeout")->required();
      sub->add_option("GUID", options.Guid,
                      "Vendor GUID, e.g. 8BE4DF61-93CA-11D2-AA0D-00E098032B8C")
          ->required();
    }
    sub->add_flag("--store-only", options.StoreOnly,
                  "IMAGE is a bare record area without volume header (a defaults image)");
    CLI::Option* json = sub->add_flag("--json", options.Json, "Print JSON");
    if (entry.Which == Command::Get) {
      sub->add_flag("--raw", options.Raw, "Write the bare value to stdout")->excludes(json);
    }
    sub->final_callback([&options, which = entry.Which] { options.Selected = which; });
  }
}

std::u16string VariableNameArgument(const std::string& name) {
  std::optional<std::u16string> ucs2 = host::Utf8ToUcs2(name);
  if (!ucs2) {
    throw ToolError(kExitUsage,
                    "malformed variable name '" + name +
                        "': it must be UTF-8 text of characters up to U+FFFF, without NUL");
  }
  return *ucs2;
}

EFI_GUID VariableGuidArgument(const std::string& guid) {
  std::optional<EFI_GUID> parsed = host::ParseGuid(guid);
  if (!parsed) {
    throw ToolError(kExitUsage, "malformed GUID '" + guid +
                                    "': expected the form 8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
  }
  return *parsed;
}

}  // namespace nvramctl
