// GetVariable of a whole value through the communication SMI, as a caller
// that does not know the size asks for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/boot/variable_client.h"

namespace nvramctl {

// Asks with no room for the size, then with that room. The status of the
// last GetVariable: EFI_SUCCESS with `attributes` and `data` filled, or the
// error (EFI_NOT_FOUND for a variable that is not there).
EFI_STATUS GetWholeValue(host::VariableClient& client, const std::u16string& name,
                         const EFI_GUID& guid, std::uint32_t* attributes,
                         std::vector<std::uint8_t>* data);

}  // namespace nvramctl
