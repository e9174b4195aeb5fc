/*
 * Thin wrappers that forward to the SMM, runtime and status code tables held in gPlatform, each
 * testing its table before the call. The binding must therefore come first: until then, requests
 * return an error status, while frees and status reports do nothing. Memory obtained here goes
 * back through the matching pool or page function.
 */
#include "platform/platform_services.h"

#include "platform/platform_state.h"

EFI_STATUS PlatformAllocatePool(UINTN size, void** buffer) {
  if (gPlatform.Smst == nullptr) return EFI_NOT_READY;
  return gPlatform.Smst->SmmAllocatePool(EfiRuntimeServicesData, size, buffer);
}

void PlatformFreePool(void* buffer) {
  // Freeing can only fail for a pointer that was never allocated.
  if (gPlatform.Smst != nullptr && buffer != nullptr) (void)gPlatform.Smst->SmmFreePool(buffer);
}

EFI_STATUS PlatformAllocatePages(UINTN size, void** buffer) {
  if (gPlatform.Smst == nullptr) return EFI_OUT_OF_RESOURCES;
  EFI_PHYSICAL_ADDRESS memory = 0;
  // EFI_SIZE_TO_PAGES rounds up to 4 KiB pages: 4097 bytes take 2 pages. AllocateAnyPages ignores
  // the address passed in, so memory serves purely as output.
  EFI_STATUS status = gPlatform.Smst->SmmAllocatePages(AllocateAnyPages, EfiRuntimeServicesData,
                                                       EFI_SIZE_TO_PAGES(size), &memory);
  // Any failure collapses into one status, and *buffer is left unwritten.
  if (EFI_ERROR(status)) return EFI_OUT_OF_RESOURCES;
  *buffer = reinterpret_cast<void*>(static_cast<UINTN>(memory));
  return EFI_SUCCESS;
}

// The page count is derived again from size, so pass the size given at allocation: 8192 for a
// 4096-byte buffer would name 2 pages instead of 1.
void PlatformFreePages(void* buffer, UINTN size) {
  if (gPlatform.Smst == nullptr || buffer == nullptr) return;
  (void)gPlatform.Smst->SmmFreePages(reinterpret_cast<UINTN>(buffer), EFI_SIZE_TO_PAGES(size));
}

EFI_STATUS PlatformLocateProtocol(const EFI_GUID* protocol, void** interface) {
  if (gPlatform.Smst == nullptr) return EFI_NOT_READY;
  return gPlatform.Smst->SmmLocateProtocol(const_cast<EFI_GUID*>(protocol), nullptr, interface);
}

EFI_STATUS PlatformRegisterSmiHandler(EFI_SMM_HANDLER_ENTRY_POINT2 handler,
                                      const EFI_GUID* handlerType, EFI_HANDLE* dispatchHandle) {
  if (gPlatform.Smst == nullptr) return EFI_NOT_READY;
  // Tested apart from the table itself, so a caller can tell a missing service from an unbound
  // table.
  if (gPlatform.Smst->SmiHandlerRegister == nullptr) return EFI_UNSUPPORTED;
  return gPlatform.Smst->SmiHandlerRegister(handler, handlerType, dispatchHandle);
}

void PlatformReportStatus(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value,
                          const EFI_STATUS_CODE_DATA* data) {
  EFI_SMM_STATUS_CODE_PROTOCOL* statusCode = gPlatform.StatusCode;
  // A status report has no one to fail to: its result is of no use here.
  if (statusCode != nullptr) {
    (void)statusCode->ReportStatusCode(statusCode, type, value, 0, nullptr,
                                       const_cast<EFI_STATUS_CODE_DATA*>(data));
  }
}

EFI_STATUS PlatformConvertPointer(void** address) {
  if (gPlatform.RuntimeServices == nullptr || gPlatform.RuntimeServices->ConvertPointer == nullptr) {
    return EFI_NOT_READY;
  }
  // Disposition 0 marks the pointer as required, so a null *address is reported as an error.
  return gPlatform.RuntimeServices->ConvertPointer(0, address);
}

EFI_STATUS PlatformInstallProtocol(EFI_HANDLE* handle, const EFI_GUID* protocol, void* interface) {
  if (gPlatform.Smst == nullptr) return EFI_NOT_READY;
  return gPlatform.Smst->SmmInstallProtocolInterface(handle, const_cast<EFI_GUID*>(protocol),
                                                     EFI_NATIVE_INTERFACE, interface);
}

EFI_STATUS PlatformRegisterProtocolNotify(const EFI_GUID* protocol, EFI_SMM_NOTIFY_FN notify) {
  if (gPlatform.Smst == nullptr) return EFI_NOT_READY;
  // Receives the registration token, which is dropped on return; the notification stays
  // registered.
  void* registration = nullptr;
  return gPlatform.Smst->SmmRegisterProtocolNotify(protocol, notify, &registration);
}

EFI_STATUS PlatformInstallSmmTable(const EFI_GUID* guid, void* table, UINTN size) {
  if (gPlatform.Smst == nullptr) return EFI_NOT_READY;
  return gPlatform.Smst->SmmInstallConfigurationTable(gPlatform.Smst, guid, table, size);
}
