// EFI system table, boot services and runtime services, in their standard layout.
// Slots this system never calls are kept as untyped pointers so that the layout
// stays exact without declaring every prototype.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"
#include "uefi/memory_types.h"

// Declares the tables through which firmware offers its services, as plain structs laid over
// memory that the firmware fills. Code starts at EFI_SYSTEM_TABLE, follows its pointers to the
// runtime services, the boot services or the configuration table array, and calls through a slot.
// The system table and both service tables open with this 24-byte header, so their own fields
// start at offset 24. A slot is known by its position alone, so the order and width of the fields
// are the contract with the firmware.
struct EFI_TABLE_HEADER {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  UINT32 CRC32;
  UINT32 Reserved;
};
static_assert(sizeof(EFI_TABLE_HEADER) == 24);

// One element of the array that EFI_SYSTEM_TABLE points to. VendorGuid tells what VendorTable
// points to, so a reader matches the GUID before casting the pointer. 16 + 8 bytes give the
// array's stride of 24.
struct EFI_CONFIGURATION_TABLE {
  EFI_GUID VendorGuid;
  VOID* VendorTable;
};
static_assert(sizeof(EFI_CONFIGURATION_TABLE) == 24);

using EFI_GET_VARIABLE = EFI_STATUS(EFIAPI*)(CHAR16* VariableName, EFI_GUID* VendorGuid,
                                             UINT32* Attributes, UINTN* DataSize, VOID* Data);
using EFI_GET_NEXT_VARIABLE_NAME = EFI_STATUS(EFIAPI*)(UINTN* VariableNameSize,
                                                       CHAR16* VariableName, EFI_GUID* VendorGuid);
using EFI_SET_VARIABLE = EFI_STATUS(EFIAPI*)(CHAR16* VariableName, EFI_GUID* VendorGuid,
                                             UINT32 Attributes, UINTN DataSize, VOID* Data);
using EFI_QUERY_VARIABLE_INFO = EFI_STATUS(EFIAPI*)(UINT32 Attributes,
                                                    UINT64* MaximumVariableStorageSize,
                                                    UINT64* RemainingVariableStorageSize,
                                                    UINT64* MaximumVariableSize);
using EFI_CONVERT_POINTER = EFI_STATUS(EFIAPI*)(UINTN DebugDisposition, VOID** Address);

// This layout also describes the SMM runtime-services table, whose four variable slots start-up
// redirects to the driver's own services. The mailbox code calls through the system table's
// instance instead.
struct EFI_RUNTIME_SERVICES {
  EFI_TABLE_HEADER Hdr;
  VOID* GetTime;
  VOID* SetTime;
  VOID* GetWakeupTime;
  VOID* SetWakeupTime;
  VOID* SetVirtualAddressMap;
  EFI_CONVERT_POINTER ConvertPointer;
  EFI_GET_VARIABLE GetVariable;
  EFI_GET_NEXT_VARIABLE_NAME GetNextVariableName;
  EFI_SET_VARIABLE SetVariable;
  VOID* GetNextHighMonotonicCount;
  VOID* ResetSystem;
  VOID* UpdateCapsule;
  VOID* QueryCapsuleCapabilities;
  EFI_QUERY_VARIABLE_INFO QueryVariableInfo;
};
static_assert(sizeof(EFI_RUNTIME_SERVICES) == 136);
// The header and five untyped slots come first: 24 + 5 * 8 = 64.
static_assert(offsetof(EFI_RUNTIME_SERVICES, ConvertPointer) == 64);
static_assert(offsetof(EFI_RUNTIME_SERVICES, GetVariable) == 72);
static_assert(offsetof(EFI_RUNTIME_SERVICES, SetVariable) == 88);
// Four untyped slots, at 96 to 120, separate this one from SetVariable at 88.
static_assert(offsetof(EFI_RUNTIME_SERVICES, QueryVariableInfo) == 128);

using EFI_ALLOCATE_POOL = EFI_STATUS(EFIAPI*)(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID** Buffer);
using EFI_FREE_POOL = EFI_STATUS(EFIAPI*)(VOID* Buffer);
using EFI_ALLOCATE_PAGES = EFI_STATUS(EFIAPI*)(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType,
                                               UINTN Pages, EFI_PHYSICAL_ADDRESS* Memory);
using EFI_FREE_PAGES = EFI_STATUS(EFIAPI*)(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
using EFI_HANDLE_PROTOCOL = EFI_STATUS(EFIAPI*)(EFI_HANDLE Handle, EFI_GUID* Protocol,
                                                VOID** Interface);
using EFI_LOCATE_HANDLE_BUFFER = EFI_STATUS(EFIAPI*)(EFI_LOCATE_SEARCH_TYPE SearchType,
                                                     EFI_GUID* Protocol, VOID* SearchKey,
                                                     UINTN* NoHandles, EFI_HANDLE** Buffer);
using EFI_LOCATE_PROTOCOL = EFI_STATUS(EFIAPI*)(EFI_GUID* Protocol, VOID* Registration,
                                                VOID** Interface);

// To call a slot that is still untyped, give it its function pointer type in place; the width
// stays 8 bytes and no offset moves.
struct EFI_BOOT_SERVICES {
  EFI_TABLE_HEADER Hdr;
  VOID* RaiseTPL;
  VOID* RestoreTPL;
  EFI_ALLOCATE_PAGES AllocatePages;
  EFI_FREE_PAGES FreePages;
  VOID* GetMemoryMap;
  EFI_ALLOCATE_POOL AllocatePool;
  EFI_FREE_POOL FreePool;
  VOID* CreateEvent;
  VOID* SetTimer;
  VOID* WaitForEvent;
  VOID* SignalEvent;
  VOID* CloseEvent;
  VOID* CheckEvent;
  VOID* InstallProtocolInterface;
  VOID* ReinstallProtocolInterface;
  VOID* UninstallProtocolInterface;
  EFI_HANDLE_PROTOCOL HandleProtocol;
  // Holds its place only. Without it LocateProtocol would move from 320 to 312, and a call would
  // reach LocateHandleBuffer.
  VOID* Reserved;
  VOID* RegisterProtocolNotify;
  VOID* LocateHandle;
  VOID* LocateDevicePath;
  VOID* InstallConfigurationTable;
  VOID* LoadImage;
  VOID* StartImage;
  VOID* Exit;
  VOID* UnloadImage;
  VOID* ExitBootServices;
  VOID* GetNextMonotonicCount;
  VOID* Stall;
  VOID* SetWatchdogTimer;
  VOID* ConnectController;
  VOID* DisconnectController;
  VOID* OpenProtocol;
  VOID* CloseProtocol;
  VOID* OpenProtocolInformation;
  VOID* ProtocolsPerHandle;
  EFI_LOCATE_HANDLE_BUFFER LocateHandleBuffer;
  EFI_LOCATE_PROTOCOL LocateProtocol;
  VOID* InstallMultipleProtocolInterfaces;
  VOID* UninstallMultipleProtocolInterfaces;
  VOID* CalculateCrc32;
  VOID* CopyMem;
  VOID* SetMem;
  VOID* CreateEventEx;
};
// The 24-byte header and 44 slots of 8 bytes make 376.
static_assert(sizeof(EFI_BOOT_SERVICES) == 376);
static_assert(offsetof(EFI_BOOT_SERVICES, AllocatePages) == 40);
static_assert(offsetof(EFI_BOOT_SERVICES, AllocatePool) == 64);
static_assert(offsetof(EFI_BOOT_SERVICES, FreePool) == 72);
static_assert(offsetof(EFI_BOOT_SERVICES, HandleProtocol) == 152);
static_assert(offsetof(EFI_BOOT_SERVICES, LocateHandleBuffer) == 312);
static_assert(offsetof(EFI_BOOT_SERVICES, LocateProtocol) == 320);

struct EFI_SYSTEM_TABLE {
  EFI_TABLE_HEADER Hdr;
  CHAR16* FirmwareVendor;
  // Occupies 32 to 35; four bytes of padding follow, because the next handle needs 8-byte
  // alignment and starts at 40.
  UINT32 FirmwareRevision;
  EFI_HANDLE ConsoleInHandle;
  VOID* ConIn;
  EFI_HANDLE ConsoleOutHandle;
  VOID* ConOut;
  EFI_HANDLE StandardErrorHandle;
  VOID* StdErr;
  EFI_RUNTIME_SERVICES* RuntimeServices;
  // Must not be called through once ExitBootServices has succeeded.
  EFI_BOOT_SERVICES* BootServices;
  // Counts elements, not bytes: 3 means 72 bytes at ConfigurationTable. A walk needs this bound.
  UINTN NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE* ConfigurationTable;
};
static_assert(sizeof(EFI_SYSTEM_TABLE) == 120);
static_assert(offsetof(EFI_SYSTEM_TABLE, RuntimeServices) == 88);
static_assert(offsetof(EFI_SYSTEM_TABLE, ConfigurationTable) == 112);
