// `list` and `get`: the image's variables as a caller of the read services sees
// them, through GetNextVariableName and GetVariable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/image_store_set.h"
#include "uefi/efi_status.h"

namespace nvramctl {

struct VariableEntry {
  std::u16string Name;
  EFI_GUID Guid{};
  EFI_STATUS Status = EFI_SUCCESS;  // of GetVariable for its size; attributes valid on success
  std::uint32_t Attributes = 0;
  std::uint64_t Size = 0;
  std::string Store;  // the store FindVariable takes the variable from; empty when booted
};

struct VariableValue {
  std::u16string Name;
  EFI_GUID Guid{};
  std::uint32_t Attributes = 0;
  std::vector<std::uint8_t> Data;
  std::string Store;  // empty when booted: the driver does not say
};

// Every variable in enumeration order. Throws StatusError when the enumeration
// fails, ToolError when it does not end.
std::vector<VariableEntry> ListVariables(const host::ImageStoreSet& image);

// Throws StatusError (EFI_NOT_FOUND for a variable that is not there).
VariableValue ReadVariable(const host::ImageStoreSet& image, const std::u16string& name,
                           const EFI_GUID& guid);

// "Name-GUID", the way variables are written on a command line or in a log.
std::string VariableLabel(const std::u16string& name, const EFI_GUID& guid);

}  // namespace nvramctl
