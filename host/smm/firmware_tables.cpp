/*
 * Gives drivers C-style firmware tables whose function slots forward to the emulated platform that
 * is active at the time of the call. The Fill functions write headers, fixed values and slot
 * addresses; the forwarding functions then fetch the platform through Current and return its
 * component's status unchanged. No platform is remembered here, so filled tables follow whichever
 * one is active. SMM services and boot services use separate allocators and protocol databases,
 * and BootLocateHandleBuffer is the one service with real work of its own.
 */
#include "host/smm/firmware_tables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/smm/smm_platform.h"

namespace host {
namespace {

// A table service called with no platform alive is a fault of the host code
// (a table kept past its platform): stop at once rather than return a status
// the driver would take for the platform's answer.
SmmPlatform& Current() {
  SmmPlatform* platform = SmmPlatform::Active();
  if (platform == nullptr) {
    std::fputs("host: a firmware table service was called with no SmmPlatform alive\n", stderr);
    std::abort();
  }
  return *platform;
}

// ---- EFI_SMM_SYSTEM_TABLE2 ---------------------------------------------------

EFI_STATUS EFIAPI SmmInstallConfigurationTable(const EFI_SMM_SYSTEM_TABLE2*, const EFI_GUID* guid,
                                               VOID* table, UINTN tableSize) {
  // The SMST argument is ignored: the active platform's SMM configuration table changes, whichever
  // table pointer the driver passes.
  return Current().SmmConfiguration().Install(guid, table, tableSize);
}

// SMM pool and page requests go to Smram(), while their boot-services counterparts further down go
// to BootMemory(). A block therefore has to be released through the same family of services that
// allocated it.
EFI_STATUS EFIAPI SmmAllocatePool(EFI_MEMORY_TYPE poolType, UINTN size, VOID** buffer) {
  return Current().Smram().AllocatePool(poolType, size, buffer);
}

EFI_STATUS EFIAPI SmmFreePool(VOID* buffer) { return Current().Smram().FreePool(buffer); }

EFI_STATUS EFIAPI SmmAllocatePages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType, UINTN pages,
                                   EFI_PHYSICAL_ADDRESS* memory) {
  return Current().Smram().AllocatePages(type, memoryType, pages, memory);
}

EFI_STATUS EFIAPI SmmFreePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
  return Current().Smram().FreePages(memory, pages);
}

// Works on Protocols(), the database that the SMM lookup and notify services below also use.
// BootHandleProtocol and BootLocateProtocol ask BootProtocols() instead.
EFI_STATUS EFIAPI SmmInstallProtocolInterface(EFI_HANDLE* handle, EFI_GUID* protocol,
                                              EFI_INTERFACE_TYPE interfaceType, VOID* interface) {
  return Current().Protocols().InstallProtocolInterface(handle, protocol, interfaceType, interface);
}

EFI_STATUS EFIAPI SmmHandleProtocol(EFI_HANDLE handle, EFI_GUID* protocol, VOID** interface) {
  return Current().Protocols().HandleProtocol(handle, protocol, interface);
}

EFI_STATUS EFIAPI SmmRegisterProtocolNotify(const EFI_GUID* protocol, EFI_SMM_NOTIFY_FN function,
                                            VOID** registration) {
  return Current().Protocols().RegisterProtocolNotify(protocol, function, registration);
}

EFI_STATUS EFIAPI SmmLocateProtocol(EFI_GUID* protocol, VOID* registration, VOID** interface) {
  return Current().Protocols().LocateProtocol(protocol, registration, interface);
}

// Registration goes to the platform itself rather than to one of its components, because the
// platform dispatches to these handlers in Communicate.
EFI_STATUS EFIAPI SmiHandlerRegister(EFI_SMM_HANDLER_ENTRY_POINT2 handler,
                                     const EFI_GUID* handlerType, EFI_HANDLE* dispatchHandle) {
  return Current().RegisterSmiHandler(handler, handlerType, dispatchHandle);
}

// ---- EFI_RUNTIME_SERVICES ----------------------------------------------------

EFI_STATUS EFIAPI ConvertPointer(UINTN debugDisposition, VOID** address) {
  // The address is passed on as a pointer to the driver's pointer, so that the conversion can
  // rewrite it in place.
  return Current().PointerConversion().Convert(debugDisposition, address);
}

// ---- EFI_BOOT_SERVICES -------------------------------------------------------

EFI_STATUS EFIAPI BootAllocatePool(EFI_MEMORY_TYPE poolType, UINTN size, VOID** buffer) {
  return Current().BootMemory().AllocatePool(poolType, size, buffer);
}

EFI_STATUS EFIAPI BootFreePool(VOID* buffer) { return Current().BootMemory().FreePool(buffer); }

EFI_STATUS EFIAPI BootAllocatePages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType,
                                    UINTN pages, EFI_PHYSICAL_ADDRESS* memory) {
  return Current().BootMemory().AllocatePages(type, memoryType, pages, memory);
}

EFI_STATUS EFIAPI BootFreePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
  return Current().BootMemory().FreePages(memory, pages);
}

EFI_STATUS EFIAPI BootHandleProtocol(EFI_HANDLE handle, EFI_GUID* protocol, VOID** interface) {
  return Current().BootProtocols().HandleProtocol(handle, protocol, interface);
}

EFI_STATUS EFIAPI BootLocateProtocol(EFI_GUID* protocol, VOID* registration, VOID** interface) {
  return Current().BootProtocols().LocateProtocol(protocol, registration, interface);
}

// Only ByProtocol: AllHandles is not served, and ByRegisterNotify needs a key of
// RegisterProtocolNotify, which the boot services here do not offer.
EFI_STATUS EFIAPI BootLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE searchType, EFI_GUID* protocol,
                                         VOID*, UINTN* noHandles, EFI_HANDLE** buffer) {
  // Both outputs are checked before anything is written through them. The argument errors here and
  // on the next line leave the caller's variables untouched, whereas later failures leave a count
  // of 0 and a null buffer.
  if (noHandles == nullptr || buffer == nullptr) return EFI_INVALID_PARAMETER;
  if (searchType != ByProtocol || protocol == nullptr) return EFI_INVALID_PARAMETER;
  *noHandles = 0;
  *buffer = nullptr;
  // Fetched once, so the handle search and the allocation use the same platform. Argument errors
  // have already returned by now, so they are reported even when no platform is active.
  SmmPlatform& platform = Current();
  // A snapshot: the caller receives a copy of the handles, and later changes to the database do
  // not alter it.
  const std::vector<EFI_HANDLE> handles = platform.BootProtocols().HandlesWith(*protocol);
  if (handles.empty()) return EFI_NOT_FOUND;
  // The block holds bare handles with no terminator, so the caller depends on the count. Three
  // handles of 8 bytes each take 24 bytes.
  const UINTN bytes = handles.size() * sizeof(EFI_HANDLE);
  void* block = nullptr;
  // Taken from the boot pool because the caller owns the result and releases it with the boot
  // services' FreePool.
  const EFI_STATUS status = platform.BootMemory().AllocatePool(EfiBootServicesData, bytes, &block);
  // The outputs still hold 0 and null here. They receive the real values only once the block is
  // filled, so a caller never sees a count without its handles.
  if (EFI_ERROR(status)) return status;
  std::memcpy(block, handles.data(), bytes);
  *noHandles = handles.size();
  *buffer = static_cast<EFI_HANDLE*>(block);
  return EFI_SUCCESS;
}

// ---- DXE_SERVICES ------------------------------------------------------------

EFI_STATUS EFIAPI GetMemorySpaceDescriptor(EFI_PHYSICAL_ADDRESS address,
                                           EFI_GCD_MEMORY_SPACE_DESCRIPTOR* descriptor) {
  // An address in no range added to the map gives EFI_NOT_FOUND, so the ranges a driver asks about
  // have to be added first.
  return Current().MemorySpaces().Describe(address, descriptor);
}

// Works for any table type with a standard Hdr member. The size comes from the type itself, so
// HeaderSize covers the whole table, not just the header, and follows the structure if it gains or
// loses slots.
template <typename Table>
void SetHeader(Table& table, UINT64 signature, UINT32 revision) {
  table.Hdr.Signature = signature;
  table.Hdr.Revision = revision;
  table.Hdr.HeaderSize = static_cast<UINT32>(sizeof(Table));
  table.Hdr.CRC32 = 0;  // no consumer checks it
  table.Hdr.Reserved = 0;
}

// Static storage, since the tables keep only a pointer to the text. It is not const because the
// vendor fields take a plain CHAR16 pointer.
CHAR16 gHostFirmwareVendor[] = u"Host SMM emulation";

}  // namespace

// Slots without an assignment here keep what the structure held before, so the caller has to pass
// a zeroed table for the unserved ones to read as null. The other Fill functions work the same
// way. The configuration table fields are also left alone; ConfigurationTable writes those.
void FillSmst(EFI_SMM_SYSTEM_TABLE2& smst) {
  SetHeader(smst, SMM_SMST_SIGNATURE, kSmstRevision);
  smst.SmmFirmwareVendor = gHostFirmwareVendor;
  smst.SmmFirmwareRevision = 1;
  smst.SmmInstallConfigurationTable = &SmmInstallConfigurationTable;
  smst.SmmAllocatePool = &SmmAllocatePool;
  smst.SmmFreePool = &SmmFreePool;
  smst.SmmAllocatePages = &SmmAllocatePages;
  smst.SmmFreePages = &SmmFreePages;
  // One processor with index 0: the executing CPU's index has to stay below NumberOfCpus.
  smst.CurrentlyExecutingCpu = 0;
  smst.NumberOfCpus = 1;
  smst.SmmInstallProtocolInterface = &SmmInstallProtocolInterface;
  smst.SmmHandleProtocol = &SmmHandleProtocol;
  smst.SmmRegisterProtocolNotify = &SmmRegisterProtocolNotify;
  smst.SmmLocateProtocol = &SmmLocateProtocol;
  smst.SmiHandlerRegister = &SmiHandlerRegister;
}

void FillRuntimeServices(EFI_RUNTIME_SERVICES& runtime) {
  SetHeader(runtime, EFI_RUNTIME_SERVICES_SIGNATURE, kUefiRevision);
  runtime.ConvertPointer = &ConvertPointer;
}

// Each slot takes the Boot variant of a service. Assigning an Smm variant with the same signature
// would compile, but would hand drivers SMRAM or the wrong protocol database.
void FillBootServices(EFI_BOOT_SERVICES& boot) {
  SetHeader(boot, EFI_BOOT_SERVICES_SIGNATURE, kUefiRevision);
  boot.AllocatePages = &BootAllocatePages;
  boot.FreePages = &BootFreePages;
  boot.AllocatePool = &BootAllocatePool;
  boot.FreePool = &BootFreePool;
  boot.HandleProtocol = &BootHandleProtocol;
  boot.LocateHandleBuffer = &BootLocateHandleBuffer;
  boot.LocateProtocol = &BootLocateProtocol;
}

void FillDxeServices(DXE_SERVICES& dxe) {
  SetHeader(dxe, DXE_SERVICES_SIGNATURE, kDxeServicesRevision);
  dxe.GetMemorySpaceDescriptor = &GetMemorySpaceDescriptor;
}

// Stores the addresses of `boot` and `runtime`, not copies, so both have to stay in place for as
// long as the system table is used. They may be filled before or after this call.
void FillSystemTable(EFI_SYSTEM_TABLE& system, EFI_BOOT_SERVICES& boot,
                     EFI_RUNTIME_SERVICES& runtime) {
  SetHeader(system, EFI_SYSTEM_TABLE_SIGNATURE, kUefiRevision);
  system.FirmwareVendor = gHostFirmwareVendor;
  system.FirmwareRevision = 1;
  system.BootServices = &boot;
  system.RuntimeServices = &runtime;
}

}  // namespace host
