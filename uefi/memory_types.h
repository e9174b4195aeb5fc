// Memory types and allocation kinds of the UEFI memory services.
#pragma once

#include "uefi/efi_types.h"

enum EFI_MEMORY_TYPE : UINT32 {
  EfiReservedMemoryType,
  EfiLoaderCode,
  EfiLoaderData,
  EfiBootServicesCode,
  EfiBootServicesData,
  EfiRuntimeServicesCode,
  EfiRuntimeServicesData,
  EfiConventionalMemory,
  EfiUnusableMemory,
  EfiACPIReclaimMemory,
  EfiACPIMemoryNVS,
  EfiMemoryMappedIO,
  EfiMemoryMappedIOPortSpace,
  EfiPalCode,
  EfiPersistentMemory,
  EfiMaxMemoryType,
};

enum EFI_ALLOCATE_TYPE : UINT32 {
  AllocateAnyPages,
  AllocateMaxAddress,
  AllocateAddress,
  MaxAllocateType,
};

enum EFI_INTERFACE_TYPE : UINT32 {
  EFI_NATIVE_INTERFACE,
};

enum EFI_LOCATE_SEARCH_TYPE : UINT32 {
  AllHandles,
  ByRegisterNotify,
  ByProtocol,
};

inline constexpr UINTN EFI_PAGE_SIZE = 4096;

// Written so that sizes near the top of UINTN cannot wrap to 0 pages.
constexpr UINTN EFI_SIZE_TO_PAGES(UINTN size) {
  return size / EFI_PAGE_SIZE + (size % EFI_PAGE_SIZE != 0 ? 1 : 0);
}
