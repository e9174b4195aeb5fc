/*
 * Snapshots the variables a client can read into a map that compares with ==. One shared walk
 * lists the names and then gets each; the two public readers differ only in whether unreadable or
 * repeated names are tolerated.
 */
#include "fuzz/served_variables.h"

#include <algorithm>
#include <iterator>

#include "fuzz/fuzz_check.h"
#include "secureboot/secure_boot_state.h"
#include "uefi/guids.h"

namespace nvfuzz {

ServedKey KeyOf(const std::u16string& name, const EFI_GUID& guid) {
  const auto* bytes = reinterpret_cast<const char*>(&guid);
  // The range form keeps zero bytes inside the GUID, and a string gives the map key an ordering.
  return {name, std::string(bytes, bytes + sizeof guid)};
}

namespace {

// `fromOutside`: the store's bytes came from outside the driver, so a copy
// may be listed twice, or listed without data a lookup can locate.
ServedVariables ReadVariables(host::VariableClient& client, bool fromOutside) {
  std::vector<host::VariableClient::Listed> listed;
  FUZZ_CHECK(client.List(&listed) == EFI_SUCCESS);
  ServedVariables served;
  for (const auto& variable : listed) {
    ServedValue value{};
    const EFI_STATUS status = client.Get(variable.Name, variable.Guid, &value.Attributes, &value.Data);
    // Skipped before the insert, so an unreadable name leaves no entry.
    if (fromOutside && (status == EFI_NOT_FOUND || status == EFI_ABORTED)) continue;
    FUZZ_CHECK(status == EFI_SUCCESS);
    // A key listed twice keeps its first value, and added is false the second time.
    const bool added = served.emplace(KeyOf(variable.Name, variable.Guid), std::move(value)).second;
    FUZZ_CHECK(added || fromOutside);
  }
  return served;
}

}  // namespace

ServedVariables ReadServedVariables(host::VariableClient& client) {
  return ReadVariables(client, false);
}

ServedVariables ReadReadableVariables(host::VariableClient& client) {
  return ReadVariables(client, true);
}

bool IsModeVariable(const ServedKey& key) {
  static const ServedKey kMode[] = {
      KeyOf(u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID), KeyOf(u"SetupMode", EFI_GLOBAL_VARIABLE),
      KeyOf(u"VendorKeys", EFI_GLOBAL_VARIABLE), KeyOf(u"VendorKeysNv", VENDOR_KEYS_NV_GUID)};
  // Name and GUID must both match, so SetupMode under another GUID gives false.
  return std::find(std::begin(kMode), std::end(kMode), key) != std::end(kMode);
}

}  // namespace nvfuzz
