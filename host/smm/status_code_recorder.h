// An EFI_SMM_STATUS_CODE_PROTOCOL instance that records every report in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "uefi/status_code.h"

namespace host {

struct StatusCodeReport {
  EFI_STATUS_CODE_TYPE Type;
  EFI_STATUS_CODE_VALUE Value;
  UINT32 Instance;
  bool HasCallerId;
  EFI_GUID CallerId;  // zero when there is none
  bool HasData;
  std::vector<std::uint8_t> Data;  // the extended data, header included; empty when none
};

class StatusCodeRecorder {
 public:
  StatusCodeRecorder();
  StatusCodeRecorder(const StatusCodeRecorder&) = delete;
  StatusCodeRecorder& operator=(const StatusCodeRecorder&) = delete;

  // The interface to install; its ReportStatusCode records into this object.
  EFI_SMM_STATUS_CODE_PROTOCOL* Protocol() { return &instance_.Protocol; }

  const std::vector<StatusCodeReport>& Reports() const { return reports_; }
  std::size_t Count(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value) const;
  void Clear() { reports_.clear(); }

 private:
  // The protocol comes first, so that the `This` a caller passes leads back here.
  struct Instance {
    EFI_SMM_STATUS_CODE_PROTOCOL Protocol;
    StatusCodeRecorder* Owner;
  };

  static EFI_STATUS EFIAPI ReportStatusCode(const EFI_SMM_STATUS_CODE_PROTOCOL* self,
                                            EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value,
                                            UINT32 instance, const EFI_GUID* callerId, VOID* data);

  Instance instance_;
  std::vector<StatusCodeReport> reports_;
};

}  // namespace host
