/*
 * Serves the UEFI variable calls from one ordered map, keyed by the name and the raw bytes of the
 * GUID. Lookups and writes build that key through MakeKey, so they agree on what counts as the
 * same variable. The calls that take pointers check their arguments and answer with a status,
 * while SetRaw and Erase change the map directly. GetNext keeps no cursor: the name and GUID the
 * caller passes back are its whole position, so the walk rests on the map's order.
 */
#include "host/nonsmm/boot_variable_service.h"

#include <cstring>
#include <iterator>
#include <string_view>

#include "uefi/variable_attributes.h"

namespace host {
namespace {

constexpr UINT32 kSupportedAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Bytes of a name with its terminator, as the services count them.
UINTN NameBytes(std::u16string_view name) { return (name.size() + 1) * sizeof(CHAR16); }

}  // namespace

BootVariableService::Key BootVariableService::MakeKey(std::u16string_view name,
                                                      const EFI_GUID& guid) {
  Key key{std::u16string(name), {}};
  // std::array compares byte by byte, which gives the map the ordering that EFI_GUID itself lacks.
  // On a little-endian host the first GUID field therefore sorts by its lowest byte.
  std::memcpy(key.second.data(), &guid, sizeof(EFI_GUID));
  return key;
}

EFI_STATUS BootVariableService::Get(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes,
                                    UINTN* dataSize, void* data) const {
  if (name == nullptr || guid == nullptr || dataSize == nullptr) return EFI_INVALID_PARAMETER;
  const BootVariable* variable = Find(name, *guid);
  if (variable == nullptr) return EFI_NOT_FOUND;
  const UINTN size = variable->Data.size();
  // The size is tested before `data`, so a caller can probe with size 0 and no buffer: a 24-byte
  // value then gives EFI_BUFFER_TOO_SMALL and *dataSize = 24.
  if (*dataSize < size) {
    *dataSize = size;
    if (attributes != nullptr) *attributes = variable->Attributes;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (data == nullptr && size != 0) return EFI_INVALID_PARAMETER;
  if (size != 0) std::memcpy(data, variable->Data.data(), size);
  *dataSize = size;
  if (attributes != nullptr) *attributes = variable->Attributes;
  return EFI_SUCCESS;
}

EFI_STATUS BootVariableService::Set(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                                    UINTN dataSize, const void* data) {
  if (name == nullptr || guid == nullptr || name[0] == 0) return EFI_INVALID_PARAMETER;
  if (dataSize != 0 && data == nullptr) return EFI_INVALID_PARAMETER;
  if ((attributes & ~kSupportedAttributes) != 0) return EFI_INVALID_PARAMETER;

  auto found = variables_.find(MakeKey(name, *guid));
  // Deletes are settled before the attribute comparison below, so size 0 removes a variable even
  // when the attributes passed differ from the stored ones.
  if (dataSize == 0 || attributes == 0) {
    if (found == variables_.end()) return EFI_NOT_FOUND;
    variables_.erase(found);
    return EFI_SUCCESS;
  }
  const bool runtimeWithoutBoot = (attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0 &&
                                  (attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0;
  if (runtimeWithoutBoot) return EFI_INVALID_PARAMETER;
  if (found != variables_.end() && found->second.Attributes != attributes) {
    return EFI_INVALID_PARAMETER;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  variables_[MakeKey(name, *guid)] = BootVariable{attributes, {bytes, bytes + dataSize}};
  return EFI_SUCCESS;
}

EFI_STATUS BootVariableService::GetNext(UINTN* nameSize, CHAR16* name, EFI_GUID* guid) const {
  if (nameSize == nullptr || name == nullptr || guid == nullptr) return EFI_INVALID_PARAMETER;
  // An odd last byte is not counted: a *nameSize of 7 gives 3 units to search for the terminator.
  const UINTN units = *nameSize / sizeof(CHAR16);
  UINTN length = 0;
  while (length < units && name[length] != 0) ++length;
  if (length == units) return EFI_INVALID_PARAMETER;  // no terminator in the buffer

  auto next = variables_.begin();
  if (length != 0) {
    // The previous variable must still exist. Deleting it between two calls ends the walk here
    // with EFI_INVALID_PARAMETER.
    auto current = variables_.find(MakeKey({name, length}, *guid));
    if (current == variables_.end()) return EFI_INVALID_PARAMETER;
    next = std::next(current);
  }
  if (next == variables_.end()) return EFI_NOT_FOUND;

  const std::u16string& nextName = next->first.first;
  const UINTN needed = NameBytes(nextName);
  // `name` and `guid` stay unchanged on this path, so the caller can repeat the call from the same
  // position with a larger buffer.
  if (*nameSize < needed) {
    *nameSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(name, nextName.c_str(), needed);
  std::memcpy(guid, next->first.second.data(), sizeof(EFI_GUID));
  *nameSize = needed;
  return EFI_SUCCESS;
}

bool BootVariableService::Has(std::u16string_view name, const EFI_GUID& guid) const {
  return Find(name, guid) != nullptr;
}

const BootVariable* BootVariableService::Find(std::u16string_view name,
                                              const EFI_GUID& guid) const {
  auto found = variables_.find(MakeKey(name, guid));
  return found == variables_.end() ? nullptr : &found->second;
}

void BootVariableService::SetRaw(std::u16string_view name, const EFI_GUID& guid, UINT32 attributes,
                                 std::span<const std::uint8_t> data) {
  variables_[MakeKey(name, guid)] = BootVariable{attributes, {data.begin(), data.end()}};
}

void BootVariableService::Erase(std::u16string_view name, const EFI_GUID& guid) {
  variables_.erase(MakeKey(name, guid));
}

}  // namespace host
