// EFI_SMM_SYSTEM_TABLE2 of the PI SMM core, in its standard layout.
#pragma once

#include "uefi/system_tables.h"

using EFI_SMM_INSTALL_CONFIGURATION_TABLE2 = EFI_STATUS(EFIAPI*)(
    const struct EFI_SMM_SYSTEM_TABLE2* SystemTable, const EFI_GUID* Guid, VOID* Table,
    UINTN TableSize);
using EFI_SMM_INSTALL_PROTOCOL_INTERFACE = EFI_STATUS(EFIAPI*)(EFI_HANDLE* Handle,
                                                               EFI_GUID* Protocol,
                                                               EFI_INTERFACE_TYPE InterfaceType,
                                                               VOID* Interface);
using EFI_SMM_NOTIFY_FN = EFI_STATUS(EFIAPI*)(const EFI_GUID* Protocol, VOID* Interface,
                                              EFI_HANDLE Handle);
using EFI_SMM_REGISTER_PROTOCOL_NOTIFY = EFI_STATUS(EFIAPI*)(const EFI_GUID* Protocol,
                                                             EFI_SMM_NOTIFY_FN Function,
                                                             VOID** Registration);
using EFI_SMM_LOCATE_PROTOCOL = EFI_STATUS(EFIAPI*)(EFI_GUID* Protocol, VOID* Registration,
                                                    VOID** Interface);
using EFI_SMM_HANDLER_ENTRY_POINT2 = EFI_STATUS(EFIAPI*)(EFI_HANDLE DispatchHandle,
                                                         const VOID* Context, VOID* CommBuffer,
                                                         UINTN* CommBufferSize);
using EFI_SMM_INTERRUPT_REGISTER = EFI_STATUS(EFIAPI*)(EFI_SMM_HANDLER_ENTRY_POINT2 Handler,
                                                       const EFI_GUID* HandlerType,
                                                       EFI_HANDLE* DispatchHandle);

// The CPU I/O protocol embedded in the table: memory and I/O read/write.
struct EFI_SMM_CPU_IO2_PROTOCOL {
  // The four slots are untyped and serve to hold the layout; a caller would need to cast one to
  // its real EFIAPI function type first.
  VOID* MemRead;
  VOID* MemWrite;
  VOID* IoRead;
  VOID* IoWrite;
};
static_assert(sizeof(EFI_SMM_CPU_IO2_PROTOCOL) == 32);

// The SMM core fills this table and drivers reach its services through it, so the order and width
// of the slots are a binary contract. VOID* members are services without a declared signature
// here; giving one a function pointer type keeps the layout, while removing one shifts everything
// after it.
struct EFI_SMM_SYSTEM_TABLE2 {
  EFI_TABLE_HEADER Hdr;
  CHAR16* SmmFirmwareVendor;
  // Four bytes of padding follow, since the next pointer needs 8-byte alignment: this field is at
  // 32 and the pointer at 40.
  UINT32 SmmFirmwareRevision;
  EFI_SMM_INSTALL_CONFIGURATION_TABLE2 SmmInstallConfigurationTable;
  // Embedded by value, not by pointer, so its 32 bytes occupy 48 to 79 and SmmAllocatePool lands
  // at 80.
  EFI_SMM_CPU_IO2_PROTOCOL SmmIo;
  // Reuses the boot services' function types, but the memory comes from SMRAM and must go back
  // through SmmFreePool, not the boot services' FreePool.
  EFI_ALLOCATE_POOL SmmAllocatePool;
  EFI_FREE_POOL SmmFreePool;
  EFI_ALLOCATE_PAGES SmmAllocatePages;
  EFI_FREE_PAGES SmmFreePages;
  VOID* SmmStartupThisAp;
  // A zero-based processor index, below NumberOfCpus, that also selects the entry in
  // CpuSaveStateSize and CpuSaveState.
  UINTN CurrentlyExecutingCpu;
  UINTN NumberOfCpus;
  UINTN* CpuSaveStateSize;
  VOID** CpuSaveState;
  // The length of the array that SmmConfigurationTable points to. Read both afresh for each
  // search, as installing a table can change the count and move the array.
  UINTN NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE* SmmConfigurationTable;
  EFI_SMM_INSTALL_PROTOCOL_INTERFACE SmmInstallProtocolInterface;
  VOID* SmmUninstallProtocolInterface;
  EFI_HANDLE_PROTOCOL SmmHandleProtocol;
  // The notify function runs when the protocol is installed in the SMM database, for example
  // EFI_SMM_READY_TO_LOCK_PROTOCOL_GUID.
  EFI_SMM_REGISTER_PROTOCOL_NOTIFY SmmRegisterProtocolNotify;
  VOID* SmmLocateHandle;
  // Searches the SMM protocol database, which is separate from that of the boot services, so a
  // protocol installed only there is not found here.
  EFI_SMM_LOCATE_PROTOCOL SmmLocateProtocol;
  VOID* SmiManage;
  // A null HandlerType registers a root handler, not tied to one GUID; otherwise the handler is
  // reached by that GUID. The returned DispatchHandle is what SmiHandlerUnRegister takes.
  EFI_SMM_INTERRUPT_REGISTER SmiHandlerRegister;
  VOID* SmiHandlerUnRegister;
};
static_assert(sizeof(EFI_SMM_SYSTEM_TABLE2) == 240);
static_assert(offsetof(EFI_SMM_SYSTEM_TABLE2, SmmInstallConfigurationTable) == 40);
static_assert(offsetof(EFI_SMM_SYSTEM_TABLE2, SmmAllocatePool) == 80);
static_assert(offsetof(EFI_SMM_SYSTEM_TABLE2, SmmAllocatePages) == 96);
static_assert(offsetof(EFI_SMM_SYSTEM_TABLE2, NumberOfTableEntries) == 152);
static_assert(offsetof(EFI_SMM_SYSTEM_TABLE2, SmmConfigurationTable) == 160);
static_assert(offsetof(EFI_SMM_SYSTEM_TABLE2, SmmInstallProtocolInterface) == 168);
static_assert(offsetof(EFI_SMM_SYSTEM_TABLE2, SmmRegisterProtocolNotify) == 192);
static_assert(offsetof(EFI_SMM_SYSTEM_TABLE2, SmmLocateProtocol) == 208);
static_assert(offsetof(EFI_SMM_SYSTEM_TABLE2, SmiHandlerRegister) == 224);
