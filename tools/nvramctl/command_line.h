// The command line: subcommands, their arguments, and the checks on the
// variable name and GUID arguments.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "uefi/efi_guid.h"

namespace nvramctl {

enum class Command { Dump, List, Get };

struct Options {
  Command Selected = Command::Dump;
  std::string Image;
  bool StoreOnly = false;  // a bare record area without volume header
  bool Json = false;
  bool Raw = false;  // get: the bare value on stdout
  std::string Name;  // get: UTF-8
  std::string Guid;  // get: registry form
};

// Adds the subcommands to `app`; parsing fills `options`.
void SetupCommandLine(CLI::App& app, Options& options);

// The variable arguments of `get`; ToolError (kExitUsage) when malformed.
std::u16string VariableNameArgument(const std::string& name);
EFI_GUID VariableGuidArgument(const std::string& guid);

}  // namespace nvramctl
