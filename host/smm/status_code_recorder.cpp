/*
 * Turns calls through a C-style protocol table into entries of reports_. The static callback gets
 * only the protocol pointer, so the constructor places the table and a pointer to the recorder
 * side by side in instance_, and the callback steps from one to the other.
 */
#include "host/smm/status_code_recorder.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace host {

StatusCodeRecorder::StatusCodeRecorder() : instance_{{&ReportStatusCode}, this} {
  static_assert(std::is_standard_layout_v<Instance>);
  // The cast in ReportStatusCode relies on this: the protocol's address must also be that of the
  // Instance.
  static_assert(offsetof(Instance, Protocol) == 0);
}

EFI_STATUS EFIAPI StatusCodeRecorder::ReportStatusCode(const EFI_SMM_STATUS_CODE_PROTOCOL* self,
                                                       EFI_STATUS_CODE_TYPE type,
                                                       EFI_STATUS_CODE_VALUE value, UINT32 instance,
                                                       const EFI_GUID* callerId, VOID* data) {
  if (self == nullptr) return EFI_INVALID_PARAMETER;
  StatusCodeRecorder* owner = reinterpret_cast<const Instance*>(self)->Owner;
  StatusCodeReport report{type, value, instance, callerId != nullptr,
                          callerId != nullptr ? *callerId : EFI_GUID{}, data != nullptr, {}};
  if (data != nullptr) {
    // The header says how much there is: its own size and the data's.
    EFI_STATUS_CODE_DATA header{};
    std::memcpy(&header, data, sizeof(header));
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Copies the bytes, so the report outlives the caller's buffer, which must hold the full
    // length: HeaderSize 20 and Size 4 copy 24 bytes.
    report.Data.assign(bytes, bytes + header.HeaderSize + header.Size);
  }
  owner->reports_.push_back(std::move(report));
  return EFI_SUCCESS;
}

std::size_t StatusCodeRecorder::Count(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value) const {
  return static_cast<std::size_t>(std::count_if(reports_.begin(), reports_.end(), [&](const auto& r) {
    return r.Type == type && r.Value == value;
  }));
}

}  // namespace host
