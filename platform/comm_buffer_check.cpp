/*
 * Locates the platform's buffer check once, caches it in gPlatform and forwards each query to it,
 * answering with an error until it is found.
 */
#include "platform/comm_buffer_check.h"

#include "platform/platform_services.h"
#include "platform/platform_state.h"

EFI_STATUS LocateCommBufferCheck() {
  if (gPlatform.CommBufferCheck != nullptr) return EFI_SUCCESS;
  void* interface = nullptr;
  const EFI_STATUS status = PlatformLocateProtocol(&CommBufferCheckProtocolGuid, &interface);
  if (EFI_ERROR(status)) return status;
  // A success without an interface counts as not found, so the cached pointer stays null.
  if (interface == nullptr) return EFI_NOT_FOUND;
  gPlatform.CommBufferCheck = static_cast<CommBufferCheckProtocol*>(interface);
  return EFI_SUCCESS;
}

EFI_STATUS CheckCommBuffer(const void* buffer, UINTN size) {
  CommBufferCheckProtocol* protocol = gPlatform.CommBufferCheck;
  if (protocol == nullptr || protocol->CheckBuffer == nullptr) return EFI_NOT_READY;
  return protocol->CheckBuffer(buffer, size);
}
