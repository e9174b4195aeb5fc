/*
 * Reaches boot-time firmware services through the tables bound in gPlatform; an unbound table
 * yields null or an error status. Both configuration table lookups share one linear GUID search,
 * and the memory-space query uses the system-table lookup to find the DXE services at each call.
 * Section reads try the firmware volumes in handle order until one succeeds, and the pool they
 * yield belongs to the caller.
 */
#include "platform/boot_services.h"

#include "base/base_memory.h"
#include "platform/platform_state.h"

namespace {

void* FindTable(const EFI_CONFIGURATION_TABLE* table, UINTN count, const EFI_GUID* guid) {
  if (table == nullptr) return nullptr;
  // Compares all 16 GUID bytes; the first match wins, so a later duplicate is not reached, and a
  // count of 0 gives null.
  for (UINTN i = 0; i < count; ++i) {
    if (CompareMem(&table[i].VendorGuid, guid, sizeof(EFI_GUID)) == 0) return table[i].VendorTable;
  }
  return nullptr;
}

}  // namespace

void* PlatformFindSystemTable(const EFI_GUID* guid) {
  const EFI_SYSTEM_TABLE* system = gPlatform.SystemTable;
  if (system == nullptr) return nullptr;
  return FindTable(system->ConfigurationTable, system->NumberOfTableEntries, guid);
}

void* PlatformFindSmmTable(const EFI_GUID* guid) {
  const EFI_SMM_SYSTEM_TABLE2* smst = gPlatform.Smst;
  if (smst == nullptr) return nullptr;
  return FindTable(smst->SmmConfigurationTable, smst->NumberOfTableEntries, guid);
}

EFI_STATUS PlatformGetMemorySpaceDescriptor(EFI_PHYSICAL_ADDRESS address,
                                            EFI_GCD_MEMORY_SPACE_DESCRIPTOR* out) {
  auto* dxe = static_cast<DXE_SERVICES*>(PlatformFindSystemTable(&DXE_SERVICES_TABLE_GUID));
  if (dxe == nullptr || dxe->GetMemorySpaceDescriptor == nullptr) return EFI_NOT_FOUND;
  return dxe->GetMemorySpaceDescriptor(address, out);
}

EFI_STATUS PlatformReadFirmwareSection(const EFI_GUID* fileGuid, EFI_SECTION_TYPE sectionType,
                                       void** buffer, UINTN* size) {
  EFI_BOOT_SERVICES* boot = gPlatform.BootServices;
  if (boot == nullptr || boot->LocateHandleBuffer == nullptr || boot->HandleProtocol == nullptr) {
    return EFI_NOT_READY;
  }
  UINTN handleCount = 0;
  EFI_HANDLE* handles = nullptr;
  EFI_STATUS status =
      boot->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID*>(&EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID),
                               nullptr, &handleCount, &handles);
  if (EFI_ERROR(status)) return status;
  // Stands when the handle list is empty; otherwise the loop overwrites it with each call's
  // status.
  status = EFI_NOT_FOUND;
  for (UINTN i = 0; i < handleCount; ++i) {
    void* interface = nullptr;
    status = boot->HandleProtocol(handles[i],
                                  const_cast<EFI_GUID*>(&EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID),
                                  &interface);
    if (EFI_ERROR(status)) continue;
    // With *buffer null, ReadSection allocates the pool itself; resetting both outputs for each
    // volume keeps one attempt from steering the next.
    auto* volume = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL*>(interface);
    *buffer = nullptr;
    *size = 0;
    UINT32 authentication = 0;
    status = volume->ReadSection(volume, fileGuid, sectionType, 0, buffer, size, &authentication);
    if (!EFI_ERROR(status)) break;
  }
  // Frees the handle array whether or not a volume had the section; the section's own buffer is
  // left to the caller.
  PlatformFreeBootPool(handles);
  return status;
}

void PlatformFreeBootPool(void* buffer) {
  EFI_BOOT_SERVICES* boot = gPlatform.BootServices;
  // FreePool fails only for memory it never handed out.
  if (boot != nullptr && boot->FreePool != nullptr && buffer != nullptr) (void)boot->FreePool(buffer);
}
