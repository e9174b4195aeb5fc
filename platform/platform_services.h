// The driver's one door to the platform: the PI SMM services, the boot and
// runtime services it was started with, status codes and byte port I/O.
// Every call goes through the tables bound in gPlatform (platform_state.h), so
// a firmware build and a host build of the driver differ only in how a port
// byte is moved.
#pragma once

#include "uefi/smm_system_table.h"
#include "uefi/status_code.h"

// SMRAM pool of type EfiRuntimeServicesData.
//   EFI_NOT_READY  no SMM system table is bound; otherwise SmmAllocatePool's status
[[nodiscard]] EFI_STATUS PlatformAllocatePool(UINTN size, void** buffer);
void PlatformFreePool(void* buffer);

// Page-aligned SMRAM of type EfiRuntimeServicesData, `size` rounded up to pages.
//   EFI_OUT_OF_RESOURCES  no table bound, or the allocation failed
[[nodiscard]] EFI_STATUS PlatformAllocatePages(UINTN size, void** buffer);
void PlatformFreePages(void* buffer, UINTN size);

// SmmLocateProtocol.
//   EFI_NOT_READY  no SMM system table is bound; otherwise its status
[[nodiscard]] EFI_STATUS PlatformLocateProtocol(const EFI_GUID* protocol, void** interface);

// SmiHandlerRegister: SMIs of `handlerType` reach `handler` from now on.
//   EFI_NOT_READY    no SMM system table is bound
//   EFI_UNSUPPORTED  the table has no SmiHandlerRegister; otherwise its status
[[nodiscard]] EFI_STATUS PlatformRegisterSmiHandler(EFI_SMM_HANDLER_ENTRY_POINT2 handler,
                                                    const EFI_GUID* handlerType,
                                                    EFI_HANDLE* dispatchHandle);

// ReportStatusCode with instance 0, no caller id and `data` as extended data
// (none when null); dropped when no status code protocol is bound.
void PlatformReportStatus(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value,
                          const EFI_STATUS_CODE_DATA* data = nullptr);

// Runtime ConvertPointer on *address.
//   EFI_NOT_READY  no runtime services table is bound; otherwise its status
[[nodiscard]] EFI_STATUS PlatformConvertPointer(void** address);

// SmmInstallProtocolInterface (EFI_NATIVE_INTERFACE); a null *handle makes a new one.
//   EFI_NOT_READY  no SMM system table is bound; otherwise its status
[[nodiscard]] EFI_STATUS PlatformInstallProtocol(EFI_HANDLE* handle, const EFI_GUID* protocol,
                                                 void* interface);

// SmmRegisterProtocolNotify: `notify` runs whenever `protocol` is installed.
//   EFI_NOT_READY  no SMM system table is bound; otherwise its status
[[nodiscard]] EFI_STATUS PlatformRegisterProtocolNotify(const EFI_GUID* protocol,
                                                        EFI_SMM_NOTIFY_FN notify);

// SmmInstallConfigurationTable.
//   EFI_NOT_READY  no SMM system table is bound; otherwise its status
[[nodiscard]] EFI_STATUS PlatformInstallSmmTable(const EFI_GUID* guid, void* table, UINTN size);
