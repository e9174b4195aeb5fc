// Finding SignatureServiceProtocol now or, when its module starts later, as
// soon as it is installed.
#include "secureboot/signature_service_locate.h"

#include "platform/platform_services.h"
#include "secureboot/secure_boot_layer_state.h"

namespace {

EFI_STATUS LocateNow() {
  void* service = nullptr;
  const EFI_STATUS status = PlatformLocateProtocol(&SignatureServiceProtocolGuid, &service);
  if (EFI_ERROR(status)) return status;
  if (service == nullptr) return EFI_NOT_FOUND;
  gSecureBoot.SignatureService = static_cast<SignatureServiceProtocol*>(service);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnSignatureServiceInstalled(const EFI_GUID*, VOID*, EFI_HANDLE) {
  return LocateNow();
}

}  // namespace

EFI_STATUS LocateSignatureService() {
  const EFI_STATUS status = LocateNow();
  if (!EFI_ERROR(status)) return status;
  // Without the notification the service stays unknown until the next boot,
  // and the lookup's status says why it is missing now.
  (void)PlatformRegisterProtocolNotify(&SignatureServiceProtocolGuid, &OnSignatureServiceInstalled);
  return status;
}
