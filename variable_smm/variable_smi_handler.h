// The communication SMI handler: how code outside SMM (the non-SMM variable
// driver, and through it the operating system) reaches the variable services.
//
// A request is a buffer in ordinary memory, delivered by the SMM core for
// communications sent under VendorNvramGuid. Processing starts at the first
// 8-byte boundary of the buffer (B) and uses the buffer size less the bytes
// skipped to reach it (L). At B lies the 64-bit function code, followed by the
// function's parameter block; on return the function code is replaced by the
// EFI_STATUS of the function. Requests whose buffer the platform refuses, or
// that have fewer than 8 usable bytes, get no answer: the buffer stays as it was.
#pragma once

#include <stddef.h>

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

inline constexpr UINT64 SMI_GET_VARIABLE = 0xC000000000000000;
inline constexpr UINT64 SMI_GET_NEXT_VARIABLE_NAME = 0xC000000000000001;
inline constexpr UINT64 SMI_SET_VARIABLE = 0xC000000000000002;
inline constexpr UINT64 SMI_QUERY_VARIABLE_INFO = 0xC000000000000003;
inline constexpr UINT64 SMI_REQUEST_VARIABLE_LOCK = 0xC000000000000004;
inline constexpr UINT64 SMI_EXIT_BOOT_SERVICES = 0xC000000000000005;

// GetVariable and SetVariable: the header, then NameSize bytes of name, then
// DataSize bytes of data; the block must be exactly that long.
struct SmiVariableHeader {
  UINT64 Function;
  EFI_GUID VendorGuid;
  UINT32 Attributes;  // GetVariable: out; SetVariable: in
  UINT32 Reserved;
  UINT64 NameSize;
  UINT64 DataSize;    // GetVariable: in room, out size (or size needed); SetVariable: in
};
static_assert(sizeof(SmiVariableHeader) == 0x30);
static_assert(offsetof(SmiVariableHeader, VendorGuid) == 0x08);
static_assert(offsetof(SmiVariableHeader, Attributes) == 0x18);
static_assert(offsetof(SmiVariableHeader, NameSize) == 0x20);
static_assert(offsetof(SmiVariableHeader, DataSize) == 0x28);

// GetNextVariableName and RequestVariableLock: the header, then the name area,
// which takes the rest of the block.
struct SmiNameHeader {
  UINT64 Function;
  UINT64 NameSize;  // GetNextVariableName: in area size; out name size, or size needed
  EFI_GUID VendorGuid;
};
static_assert(sizeof(SmiNameHeader) == 0x20);
static_assert(offsetof(SmiNameHeader, NameSize) == 0x08);
static_assert(offsetof(SmiNameHeader, VendorGuid) == 0x10);

// QueryVariableInfo: exactly this block.
struct SmiQueryBlock {
  UINT64 Function;
  UINT32 Attributes;
  UINT32 Reserved;
  UINT64 MaximumVariableStorageSize;
  UINT64 RemainingVariableStorageSize;
  UINT64 MaximumVariableSize;
};
static_assert(sizeof(SmiQueryBlock) == 40);
static_assert(offsetof(SmiQueryBlock, Attributes) == 0x08);
static_assert(offsetof(SmiQueryBlock, MaximumVariableStorageSize) == 0x10);
static_assert(offsetof(SmiQueryBlock, RemainingVariableStorageSize) == 0x18);
static_assert(offsetof(SmiQueryBlock, MaximumVariableSize) == 0x20);

// The SMI handler entry. Always EFI_SUCCESS; the answer is in the buffer.
EFI_STATUS EFIAPI VariableSmiHandler(EFI_HANDLE DispatchHandle, const VOID* Context,
                                     VOID* CommBuffer, UINTN* CommBufferSize);
