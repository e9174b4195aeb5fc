#include "command_line.h"

#include "host/guid_text.h"
#include "host/ucs2_text.h"
#include "tool_error.h"

namespace nvramctl {

namespace {

// What a subcommand accepts besides --json.
enum SubcommandFlags : unsigned {
  kReadsImage = 1u << 0,  // the offline form with IMAGE: --store-only
  kRawValue = 1u << 1,    // --raw
  kAttributes = 1u << 2,  // --attrs
  kValue = 1u << 3,       // --data, --string, --file
  kCarryOver = 1u << 4,   // --apply, -o
  kBootPhase = 1u << 5,   // --keep-boot-phase
  kWholeImage = 1u << 6,  // --nvram-at, --flashrom-layout
};

struct SubcommandEntry {
  Command Which;
  const char* Name;
  const char* Operands;  // how the positional arguments read in the help
  unsigned Flags;
  const char* Description;
};
constexpr SubcommandEntry kSubcommands[] = {
    {Command::Dump, "dump", "[IMAGE]", kReadsImage,
     "Volume and file headers, every record, the chains and the GUID table (never boots)"},
    {Command::List, "list", "[IMAGE]", kReadsImage,
     "Every variable: Name-GUID, attributes and size"},
    {Command::Get, "get", "[IMAGE] NAME GUID", kReadsImage | kRawValue,
     "Attributes and value of one variable"},
    {Command::Set, "set", "NAME GUID", kAttributes | kValue,
     "SetVariable with --attrs and the value"},
    {Command::Delete, "delete", "NAME GUID", 0, "SetVariable with no attributes and no data"},
    {Command::Append, "append", "NAME GUID", kAttributes | kValue,
     "SetVariable with EFI_VARIABLE_APPEND_WRITE added to the variable's attributes (or --attrs)"},
    {Command::Query, "query", "", kAttributes, "QueryVariableInfo for --attrs (default NV,BS,RT)"},
    {Command::Lock, "lock", "NAME GUID", 0,
     "RequestVariableLock: the variable becomes read-only at ready-to-lock"},
    {Command::ReadyToLock, "ready-to-lock", "", 0, "Signals that SMM is ready to lock"},
    {Command::ExitBootServices, "exit-boot-services", "", 0,
     "Tells the driver that boot services have ended (signals ready-to-lock first when this "
     "boot has not)"},
    {Command::Smi, "smi", "HEX", 0,
     "Sends HEX as the communication buffer; prints the status and the returned buffer"},
    {Command::SecureBoot, "secure-boot", "", 0,
     "The secure boot mode, SetupMode, SecureBoot, VendorKeys, and the entries of PK, KEK, db "
     "and dbx"},
    {Command::Settings, "settings", "", 0,
     "The values the setting override provider was handed during this run (SetVariable of "
     "the setup variables that hold its items)"},
    {Command::Batch, "batch", "", 0, "Runs one command per line of stdin in one boot"},
    {Command::CarryOver, "carry-over", "NEW_IMAGE", kCarryOver,
     "UpdateFromImage: adds to the NVRAM image file NEW_IMAGE the essential variables of the "
     "booted store that it lacks (its own values win); --apply rewrites the main store from it, "
     "-o writes the carried-over image"},
    {Command::MoveStore, "move-store", "ADDRESS BACKUP SIZE", 0,
     "MoveStore: switches the main store to the NVRAM area of SIZE bytes at flash ADDRESS (and an "
     "erased BACKUP, 0 for none), carrying the essential variables over; see --spare-size"},
    {Command::Mount, "mount", "DIR", kBootPhase,
     "Serves DIR as an efivarfs file system (Name-guid files: 4 attribute bytes, then the "
     "value) after ready-to-lock and exit-boot-services, until unmounted (fusermount3 -u DIR), "
     "SIGINT or SIGTERM"},
    {Command::Layout, "layout", "[SELECTOR] [FIELD]", 0,
     "Setup layout tables of a booted setup_layout_smm: all five, table SELECTOR (0-4), or "
     "the offset and size of FIELD (never touches the flash)"},
    {Command::Regions, "regions", "IMAGE", kWholeImage,
     "What a whole flash image holds: the flash descriptor's regions, every firmware volume, "
     "the NVRAM main store and second region with their flash addresses (never boots)"},
};

// Numbers and bit sets are checked when the request is read, so that every
// malformed argument is reported the same way.
void AddCommand(CLI::App& app, const SubcommandEntry& entry, CommandOptions& options) {
  CLI::App* sub = app.add_subcommand(entry.Name, entry.Description);
  if (*entry.Operands != '\0') {
    // The count is checked with the request, which knows the IMAGE forms.
    sub->add_option("ARGS", options.Operands, entry.Operands)->type_name("");
  }
  if ((entry.Flags & kReadsImage) != 0) {
    sub->add_flag("--store-only", options.StoreOnly,
                  "IMAGE is a bare record area without volume header (a defaults image)");
  }
  CLI::Option* json = sub->add_flag("--json", options.Json, "Print JSON");
  if ((entry.Flags & kRawValue) != 0) {
    sub->add_flag("--raw", options.Raw, "Write the bare value to stdout")->excludes(json);
  }
  if ((entry.Flags & kAttributes) != 0) {
    sub->add_option_function<std::string>(
        "--attrs", [&options](const std::string& text) { options.Attributes = text; },
        "Attributes: names NV,BS,RT,HR,AT,AW or a hex number");
  }
  if ((entry.Flags & kValue) != 0) {
    sub->add_option_function<std::string>(
        "--data", [&options](const std::string& text) { options.Data = text; },
        "The value as hex digits, two a byte");
    sub->add_option_function<std::string>(
        "--string", [&options](const std::string& text) { options.String = text; },
        "The value as text: its UTF-8 bytes, no terminator");
    sub->add_option_function<std::string>(
        "--file", [&options](const std::string& path) { options.File = path; },
        "The value: the bytes of a file");
  }
  if ((entry.Flags & kCarryOver) != 0) {
    sub->add_flag("--apply", options.Apply, "Rewrite the main store from the carried-over image");
    sub->add_option_function<std::string>(
        "-o,--output", [&options](const std::string& path) { options.Output = path; },
        "Write the carried-over image to this file");
  }
  if ((entry.Flags & kBootPhase) != 0) {
    sub->add_flag("--keep-boot-phase", options.KeepBootPhase,
                  "Serve in the boot phase: neither ready-to-lock nor exit-boot-services first");
  }
  if ((entry.Flags & kWholeImage) != 0) {
    sub->add_option_function<std::string>(
           "--nvram-at", [&options](const std::string& text) { options.Regions.NvramAt = text; },
           "Flash addresses of the main store and its second region, when the image holds "
           "more NVRAM volumes than one pair")
        ->type_name("ADDRESS[,BACKUP]");
    sub->add_option_function<std::string>(
           "--flashrom-layout",
           [&options](const std::string& path) { options.Regions.FlashromLayout = path; },
           "Write a flashrom layout file naming the NVRAM (nvram) and the descriptor's regions")
        ->type_name("FILE");
  }
  sub->final_callback([&options, which = entry.Which] { options.Selected = which; });
}

}  // namespace

void SetupCommands(CLI::App& app, CommandOptions& options) {
  // Exactly one subcommand for each parse; none or two are an error. The shared options would
  // otherwise mix the arguments of two commands.
  app.require_subcommand(1);
  for (const SubcommandEntry& entry : kSubcommands) AddCommand(app, entry, options);
  // These two fill their own argument structures and have no table row, so their callbacks are
  // attached here by hand.
  AddSiglistCommand(app, options.Siglist)->final_callback([&options] {
    options.Selected = Command::Siglist;
  });
  AddSignCommand(app, options.Sign)->final_callback([&options] { options.Selected = Command::Sign; });
}

void SetupCommandLine(CLI::App& app, Options& options) {
  app.description(
      "Boots the emulated platform on a flash file and reaches the variable driver through\n"
      "communication SMIs, as the operating system does; or reads an NVRAM image file\n"
      "without booting (dump IMAGE, list IMAGE, get IMAGE NAME GUID).");
  app.footer(
      "Exit status: 0 success, 1 failure (file, image, or an error status), 2 malformed "
      "arguments.\n");
  GlobalOptions& global = options.Global;
  app.add_option("--flash", global.Flash, "Flash file of the booted commands; created when missing")
      ->capture_default_str();
  app.add_option("--region-size", global.RegionSize, "Size of each NVRAM region")
      ->capture_default_str();
  app.add_flag("--single-region", global.SingleRegion, "One region instead of two");
  app.add_option("--spare-size", global.SpareSize,
                 "Flash behind the regions, inside the NVRAM flash range: room for a second "
                 "NVRAM area (move-store)")
      ->capture_default_str();
  app.add_option("--mode", global.Mode,
                 "Hand-off mode bits: a hex number or MFG_DEFAULTS,APPLY_DEFAULTS,"
                 "DEFAULTS_FIRST,MEMORY_ONLY")
      ->capture_default_str();
  app.add_option_function<std::string>(
      "--power-cut-after", [&global](const std::string& text) { global.PowerCutAfter = text; },
      "Cut the power after N programmed bytes");
  app.add_option("--cmos", global.Cmos,
                 "Power on with CMOS byte INDEX set to VALUE (repeatable), e.g. 0x78=0x04")
      ->type_name("INDEX=VALUE")
      ->allow_extra_args(false);  // one setting an occurrence: never the command after it
  app.add_option("--setting", global.Settings,
                 "Power on with the setting override provider holding item ID with the value "
                 "HEX (repeatable), e.g. 0x800000000000700B=01")
      ->type_name("ID=HEX")
      ->allow_extra_args(false);
  app.add_option_function<std::string>(
         "--driver-image", [&global](const std::string& path) { global.DriverImage = path; },
         "Boot this PE32+ image of the variable driver instead of the built-in one")
      ->type_name("FILE");
  app.add_option_function<std::string>(
         "--min-rsa-bits", [&global](const std::string& bits) { global.MinRsaBits = bits; },
         "The smallest RSA key, in bits, the platform's signature service accepts from a signer "
         "(default 2048; 1024 to 16384)")
      ->type_name("N");
  app.add_flag("--wait", global.Wait,
               "Wait for a flash or image file that another run holds, rather than fail");
  app.add_flag("--json", global.Json, "Print JSON");
  app.fallthrough();  // global options may follow the command too
  SetupCommands(app, options.Command);
}

std::string ParseFailure(const CLI::App& app, const CLI::Error& error) {
  const std::vector<std::string> extras = app.remaining();
  // When no subcommand was recognised, the first leftover word is taken for the mistyped command:
  // "lst" gives "unknown command 'lst'". In other cases the parser's own message is the better
  // one.
  if (app.get_subcommands().empty() && !extras.empty())
    return "unknown command '" + extras.front() + "'";
  return error.what();
}

// The result points to a string literal, so callers need not copy or free it. It goes into
// messages and into the "command" key of the JSON.
const char* CommandName(Command command) {
  for (const SubcommandEntry& entry : kSubcommands) {
    if (entry.Which == command) return entry.Name;
  }
  // Not in the table, so their names are spelled out here and have to match the ones they are
  // registered under.
  if (command == Command::Siglist) return "siglist";
  if (command == Command::Sign) return "sign";
  return "?";
}

std::string CommandUsage(Command command) {
  for (const SubcommandEntry& entry : kSubcommands) {
    if (entry.Which == command) {
      // The separating space is added only when there are operands: query gives "query", lock
      // gives "lock NAME GUID".
      return *entry.Operands == '\0' ? entry.Name : std::string(entry.Name) + " " + entry.Operands;
    }
  }
  // Siglist and sign end up here too, as they have no row to take a usage line from.
  return "?";
}

std::u16string VariableNameArgument(const std::string& name) {
  // Each character has to fit one 16-bit unit, so one beyond U+FFFF makes the conversion fail and
  // the name is refused, not altered.
  std::optional<std::u16string> ucs2 = host::Utf8ToUcs2(name);
  if (!ucs2) {
    throw ToolError(kExitUsage,
                    "malformed variable name '" + name +
                        "': it must be UTF-8 text of characters up to U+FFFF, without NUL");
  }
  return *ucs2;
}

EFI_GUID VariableGuidArgument(const std::string& guid) {
  // A GUID that does not parse ends in a usage error with an example of the form, before it can
  // reach a variable request.
  std::optional<EFI_GUID> parsed = host::ParseGuid(guid);
  if (!parsed) {
    throw ToolError(kExitUsage, "malformed GUID '" + guid +
                                    "': expected the form 8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
  }
  return *parsed;
}

}  // namespace nvramctl
