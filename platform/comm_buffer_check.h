// CommBufferCheckProtocol: an SMM protocol of the platform that tells whether a
// communication buffer may be used, that is whether it lies wholly outside
// SMRAM. Only its first function is used by the driver.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

inline constexpr EFI_GUID CommBufferCheckProtocolGuid =
    MakeGuid("DA473D7F-4B31-4D63-92B7-3D905EF84B84");

// EFI_SUCCESS when the `size` bytes at `buffer` may be used; an error otherwise
// (the buffer overlaps SMRAM or wraps the address space).
using COMM_BUFFER_CHECK_BUFFER = EFI_STATUS(EFIAPI*)(const VOID* Buffer, UINTN Size);

struct CommBufferCheckProtocol {
  COMM_BUFFER_CHECK_BUFFER CheckBuffer;
};

// Locates the protocol once into gPlatform.CommBufferCheck, for the driver's
// library start-up. Without it the pointer stays null and every communication
// request is ignored.
//   EFI_SUCCESS, or SmmLocateProtocol's status
EFI_STATUS LocateCommBufferCheck();

// CheckBuffer of the located protocol.
//   EFI_NOT_READY  the protocol was not located; otherwise CheckBuffer's answer
[[nodiscard]] EFI_STATUS CheckCommBuffer(const void* buffer, UINTN size);
