// The command line: the global options of a booted invocation, the
// subcommands with their arguments as typed, and the checks on the variable
// name and GUID arguments. A batch line uses the subcommands alone.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "key_command_line.h"
#include "regions_command.h"
#include "uefi/efi_guid.h"

namespace nvramctl {

enum class Command {
  Dump,
  List,
  Get,
  Set,
  Delete,
  Append,
  Query,
  Lock,
  ReadyToLock,
  ExitBootServices,
  Smi,
  SecureBoot,
  Settings,
  Batch,
  Layout,
  Regions,
  CarryOver,
  MoveStore,
  Mount,
  Siglist,
  Sign,
};

// One command's arguments as typed.
struct CommandOptions {
  Command Selected = Command::Dump;
  std::vector<std::string> Operands;  // the positional arguments, see kSubcommands
  bool StoreOnly = false;             // a bare record area without volume header
  bool Json = false;
  bool Raw = false;  // get: the bare value on stdout
  std::optional<std::string> Attributes;
  std::optional<std::string> Data;    // hex
  std::optional<std::string> String;  // text, stored as its UTF-8 bytes
  std::optional<std::string> File;    // path of the value
  bool Apply = false;                 // carry-over: rewrite the main store from the image
  std::optional<std::string> Output;  // carry-over: where the carried-over image goes
  bool KeepBootPhase = false;         // mount: no exit-boot-services before serving
  RegionsArguments Regions;           // regions: --nvram-at, --flashrom-layout
  SiglistArguments Siglist;
  SignArguments Sign;
};

// The options that shape the booted machine, given before the command.
struct GlobalOptions {
  std::string Flash = "nvram.fd";
  std::string RegionSize = "0x40000";
  bool SingleRegion = false;
  std::string Mode = "0";
  std::optional<std::string> PowerCutAfter;
  std::string SpareSize = "0";  // flash behind the regions: room for a second NVRAM area
  std::vector<std::string> Cmos;  // INDEX=VALUE, one a --cmos
  std::vector<std::string> Settings;  // ID=HEX, one a --setting
  std::optional<std::string> DriverImage;  // a PE32+ image booted in place of the built-in driver
  std::optional<std::string> MinRsaBits;   // the signature service's signer key floor
  bool Wait = false;  // wait for the lock of a file another run holds, rather than fail
  bool Json = false;
};

struct Options {
  GlobalOptions Global;
  CommandOptions Command;
};

// Adds the global options and the subcommands to `app`; parsing fills `options`.
void SetupCommandLine(CLI::App& app, Options& options);

// Adds the subcommands alone (a batch line); parsing fills `options`.
void SetupCommands(CLI::App& app, CommandOptions& options);

// The message for a parse failure of `app`: an unknown command by name.
std::string ParseFailure(const CLI::App& app, const CLI::Error& error);

// The subcommand's name as typed, e.g. "exit-boot-services".
const char* CommandName(Command command);
// The name and its positional arguments, e.g. "get [IMAGE] NAME GUID".
std::string CommandUsage(Command command);

// The variable arguments; ToolError (kExitUsage) when malformed.
std::u16string VariableNameArgument(const std::string& name);
EFI_GUID VariableGuidArgument(const std::string& guid);

}  // namespace nvramctl
