// The variables the driver serves, as code outside SMM reads them, for the
// targets that compare what is served before and after a request.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/boot/variable_client.h"

namespace nvfuzz {

using ByteVector = std::vector<std::uint8_t>;

struct ServedValue {
  UINT32 Attributes;
  ByteVector Data;
  bool operator==(const ServedValue&) const = default;
};

// Name and GUID bytes.
using ServedKey = std::pair<std::u16string, std::string>;
using ServedVariables = std::map<ServedKey, ServedValue>;

ServedKey KeyOf(const std::u16string& name, const EFI_GUID& guid);

// Every variable, by a GetNextVariableName walk and a GetVariable of each
// name, through communication SMIs as code outside SMM reads them.
ServedVariables ReadServedVariables(host::VariableClient& client);

// The same over stores whose bytes came from outside: a walk may list a
// variable once per copy the store holds, and a copy whose data cannot be
// located; what counts is every name GetVariable reads.
ServedVariables ReadReadableVariables(host::VariableClient& client);

// The secure boot mode and vendor-key variables, which the driver changes
// itself when a key or mode variable is written.
bool IsModeVariable(const ServedKey& key);

}  // namespace nvfuzz
