// The variables that the non-SMM variable driver serves on its own before the
// SMM driver is up: a small in-memory set of (name, GUID) -> (attributes,
// value). It holds boot-time hand-off variables such as "NvramMailBox", not the
// store images.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

namespace host {

struct BootVariable {
  UINT32 Attributes;
  std::vector<std::uint8_t> Data;
};

class BootVariableService {
 public:
  // GetVariable by the UEFI rules. `attributes` may be null; it is filled on
  // success and on EFI_BUFFER_TOO_SMALL.
  //   EFI_INVALID_PARAMETER  null `name`, `guid` or `dataSize`; null `data`
  //                          while *dataSize is large enough for a non-empty value
  //   EFI_NOT_FOUND          no such variable
  //   EFI_BUFFER_TOO_SMALL   *dataSize is smaller than the value; it receives the size
  [[nodiscard]] EFI_STATUS Get(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes,
                               UINTN* dataSize, void* data) const;

  // SetVariable by the UEFI rules for the attributes NON_VOLATILE,
  // BOOTSERVICE_ACCESS and RUNTIME_ACCESS. Size 0 or attributes 0 deletes.
  //   EFI_INVALID_PARAMETER  null `name` or `guid`, empty name, null `data` with a
  //                          non-zero size, any other attribute bit, RUNTIME_ACCESS
  //                          without BOOTSERVICE_ACCESS, or a write whose attributes
  //                          differ from those of the existing variable
  //   EFI_NOT_FOUND          a delete of a variable that does not exist
  [[nodiscard]] EFI_STATUS Set(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                               UINTN dataSize, const void* data);

  // GetNextVariableName by the UEFI rules; an empty name starts the walk.
  //   EFI_INVALID_PARAMETER  a null argument, a name not terminated within
  //                          *nameSize, or a name that is not a variable
  //   EFI_NOT_FOUND          no variable follows
  //   EFI_BUFFER_TOO_SMALL   *nameSize is too small; it receives the size needed
  [[nodiscard]] EFI_STATUS GetNext(UINTN* nameSize, CHAR16* name, EFI_GUID* guid) const;

  bool Has(std::u16string_view name, const EFI_GUID& guid) const;
  // The variable, or null.
  const BootVariable* Find(std::u16string_view name, const EFI_GUID& guid) const;
  // Stores a value as given, bypassing every rule (for malformed hand-offs).
  void SetRaw(std::u16string_view name, const EFI_GUID& guid, UINT32 attributes,
              std::span<const std::uint8_t> data);
  void Erase(std::u16string_view name, const EFI_GUID& guid);
  std::size_t Count() const { return variables_.size(); }

 private:
  // Ordered by name, then by the GUID's bytes: the walk order of GetNext.
  using Key = std::pair<std::u16string, std::array<std::uint8_t, sizeof(EFI_GUID)>>;
  static Key MakeKey(std::u16string_view name, const EFI_GUID& guid);

  std::map<Key, BootVariable> variables_;
};

}  // namespace host
