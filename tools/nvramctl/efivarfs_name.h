// File names of the efivarfs mount: "Name-guid", the variable's name as UTF-8
// and its vendor GUID in lower case. The GUID part is matched whatever its
// case, the name exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "uefi/efi_guid.h"

namespace nvramctl {

// A variable as the file system names it; ordered, so that per-file state
// can be kept in a map.
struct VariableKey {
  std::u16string Name;
  EFI_GUID Guid{};

  bool operator<(const VariableKey& other) const;
  bool operator==(const VariableKey& other) const;
};

// The variable a file name stands for; nullopt when it is not a non-empty
// name, '-' and a GUID of 36 characters (either case), or the name is not
// UTF-8 of characters up to U+FFFF without NUL.
std::optional<VariableKey> ParseVariableFileName(std::string_view file);

// The file name of a variable; nullopt for a name no file can carry (empty,
// holding '/' or a surrogate code unit, or longer than a file name may be).
std::optional<std::string> VariableFileName(const VariableKey& key);

}  // namespace nvramctl
