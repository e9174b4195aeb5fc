#include "platform/comm_buffer_check.h"

#include "platform/platform_services.h"

constinit CommBufferCheck gCommBufferCheck{};

EFI_STATUS LocateCommBufferCheck() {
  if (gCommBufferCheck.Protocol != nullptr) return EFI_SUCCESS;
  void* interface = nullptr;
  const EFI_STATUS status = PlatformLocateProtocol(&CommBufferCheckProtocolGuid, &interface);
  if (EFI_ERROR(status)) return status;
  if (interface == nullptr) return EFI_NOT_FOUND;
  gCommBufferCheck.Protocol = static_cast<CommBufferCheckProtocol*>(interface);
  return EFI_SUCCESS;
}

EFI_STATUS CheckCommBuffer(const void* buffer, UINTN size) {
  CommBufferCheckProtocol* protocol = gCommBufferCheck.Protocol;
  if (protocol == nullptr || protocol->CheckBuffer == nullptr) return EFI_NOT_READY;
  return protocol->CheckBuffer(buffer, size);
}
