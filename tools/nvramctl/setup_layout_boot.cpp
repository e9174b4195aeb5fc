/*
 * Runs the driver's entry point on a temporary SMM platform and copies one layout table out of it.
 * The order is fixed: the entry point has to succeed before its protocol can be located, and the
 * protocol is what hands out the rows. The platform lives only as long as the call, so the result
 * holds its own strings and numbers and no pointers into the driver.
 */
#include "setup_layout_boot.h"

#include "host/smm/smm_platform.h"
#include "setup_layout/setup_layout_entry.h"
#include "setup_layout/setup_layout_protocol.h"
#include "tool_error.h"

namespace nvramctl {

namespace {

// Any address will do: the driver only passes its image handle on.
EFI_HANDLE const kLayoutImageHandle = reinterpret_cast<EFI_HANDLE>(0x5E7A0000);

// The name is a fixed-size array that may be full with no terminator, so the scan is bounded by
// its size as well as by the null.
std::string RowName(const SetupLayoutRow& row) {
  std::size_t length = 0;
  while (length < sizeof(row.Name) && row.Name[length] != '\0') ++length;
  return std::string(row.Name, length);
}

}  // namespace

std::vector<LayoutField> ReadSetupLayoutTable(std::uint8_t selector) {
  host::SmmPlatform platform;
  const EFI_STATUS started = SetupLayoutSmmEntryPoint(kLayoutImageHandle, &platform.SystemTable());
  if (EFI_ERROR(started)) {
    throw ToolError(kExitFailure, "setup_layout_smm did not start: " + StatusName(started));
  }

  // SmmLocateProtocol takes a pointer to a non-const GUID, hence the local copy.
  EFI_GUID guid = kSetupLayoutProtocolGuid;
  void* interface = nullptr;
  if (EFI_ERROR(platform.Smst().SmmLocateProtocol(&guid, nullptr, &interface)) ||
      interface == nullptr) {
    throw ToolError(kExitFailure, "setup_layout_smm installed no SetupLayoutProtocol");
  }
  auto* protocol = static_cast<const SetupLayoutProtocol*>(interface);

  // The driver leaves both outputs alone for a selector it has no table for.
  UINT16 rowCount = 0;
  // The null start is what reveals an unknown selector: the pointer stays null, and the test after
  // the status check catches it even if the call reported success.
  const SetupLayoutRow* rows = nullptr;
  const EFI_STATUS status = protocol->GetSetupLayout(selector, &rowCount, &rows);
  if (EFI_ERROR(status)) throw ToolError(kExitFailure, "GetSetupLayout: " + StatusName(status));
  if (rows == nullptr) {
    throw ToolError(kExitFailure, "GetSetupLayout has no table " + std::to_string(selector));
  }

  std::vector<LayoutField> fields;
  fields.reserve(rowCount);
  // The index has the type of rowCount and stops at it, so even 65535 rows end the loop before it
  // could wrap.
  for (UINT16 i = 0; i < rowCount; ++i) {
    fields.push_back({RowName(rows[i]), rows[i].Offset, rows[i].Size});
  }
  return fields;
}

}  // namespace nvramctl
