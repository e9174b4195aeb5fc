/*
 * Reads a variable at most twice: a zero-room probe whose EFI_BUFFER_TOO_SMALL supplies the size,
 * then one read with that room and no further retry.
 */
#include "whole_value.h"

namespace nvramctl {

EFI_STATUS GetWholeValue(host::VariableClient& client, const std::u16string& name,
                         const EFI_GUID& guid, std::uint32_t* attributes,
                         std::vector<std::uint8_t>* data) {
  UINT64 size = 0;
  EFI_STATUS status = client.Get(name, guid, attributes, data, 0, &size);
  if (status == EFI_BUFFER_TOO_SMALL) status = client.Get(name, guid, attributes, data, size);
  return status;
}

}  // namespace nvramctl
