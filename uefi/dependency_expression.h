// Dependency expressions (the DEPEX sections of PEIMs, DXE and MM drivers): a
// postfix program over the protocol database, ended by END. PUSH is followed by
// the 16-byte GUID of a protocol, true when that protocol is installed; the
// dispatcher starts the driver once the program leaves true.
#pragma once

#include "uefi/efi_types.h"

inline constexpr UINT8 EFI_DEP_BEFORE = 0x00;
inline constexpr UINT8 EFI_DEP_AFTER = 0x01;
inline constexpr UINT8 EFI_DEP_PUSH = 0x02;
inline constexpr UINT8 EFI_DEP_AND = 0x03;
inline constexpr UINT8 EFI_DEP_OR = 0x04;
inline constexpr UINT8 EFI_DEP_NOT = 0x05;
inline constexpr UINT8 EFI_DEP_TRUE = 0x06;
inline constexpr UINT8 EFI_DEP_FALSE = 0x07;
inline constexpr UINT8 EFI_DEP_END = 0x08;
inline constexpr UINT8 EFI_DEP_SOR = 0x09;
