// One command with its arguments checked and converted: what the command
// runners work from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "uefi/efi_guid.h"

namespace nvramctl {

struct Request {
  Command Which = Command::Dump;
  std::optional<std::string> Image;  // dump, list, get of an image file: read without booting
  bool StoreOnly = false;
  bool Json = false;
  bool Raw = false;
  bool NamesVariable = false;  // NAME GUID given
  std::u16string Name;
  EFI_GUID Guid{};
  std::optional<std::uint32_t> Attributes;  // --attrs
  // set and append: the value; smi: the buffer; carry-over: the new image.
  std::vector<std::uint8_t> Data;
  // carry-over: the new image file, --apply and -o.
  std::string NewImage;
  bool Apply = false;
  std::optional<std::string> Output;
  // move-store: the new area.
  std::uint64_t NewStore = 0;
  std::uint64_t NewBackup = 0;
  std::uint64_t NewSize = 0;
  // mount: the directory, and whether the boot phase is kept.
  std::string MountPoint;
  bool KeepBootPhase = false;
};

// Checks and converts the arguments; `json` is the global --json. Throws
// ToolError: kExitUsage for a malformed argument, kExitFailure for a --file
// or carry-over's NEW_IMAGE that cannot be read (see ReadFileBytes).
Request ReadRequest(const CommandOptions& options, bool json);

}  // namespace nvramctl
