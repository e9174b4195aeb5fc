// EFI_SMM_BASE2_PROTOCOL: tells a driver whether it runs in SMM and where the
// SMM system table is. Located through the boot services.
#pragma once

#include "uefi/smm_system_table.h"

inline constexpr EFI_GUID EFI_SMM_BASE2_PROTOCOL_GUID = MakeGuid("F4CCBFB7-F6E0-47FD-9DD4-10A8F150C191");

struct EFI_SMM_BASE2_PROTOCOL;

using EFI_SMM_INSIDE_OUT2 = EFI_STATUS(EFIAPI*)(EFI_SMM_BASE2_PROTOCOL* This, BOOLEAN* InSmram);
using EFI_SMM_GET_SMST_LOCATION2 = EFI_STATUS(EFIAPI*)(EFI_SMM_BASE2_PROTOCOL* This,
                                                       EFI_SMM_SYSTEM_TABLE2** Smst);

struct EFI_SMM_BASE2_PROTOCOL {
  EFI_SMM_INSIDE_OUT2 InSmm;
  EFI_SMM_GET_SMST_LOCATION2 GetSmstLocation;
};
static_assert(sizeof(EFI_SMM_BASE2_PROTOCOL) == 16);

// Installed in the SMM protocol database at the end of DXE, when the platform's
// own drivers have run and third-party code may follow.
inline constexpr EFI_GUID EFI_SMM_END_OF_DXE_PROTOCOL_GUID =
    MakeGuid("24E70042-D5C5-4260-8C39-0AD3AA32E93D");

// Installed in the SMM protocol database when SMM is about to be locked.
inline constexpr EFI_GUID EFI_SMM_READY_TO_LOCK_PROTOCOL_GUID =
    MakeGuid("47B7FA8C-F4BD-4AF6-8200-333086F0D2C8");

// SMM configuration table entry: the runtime-services table that SMM code calls.
inline constexpr EFI_GUID SmmRuntimeServicesTableGuid = MakeGuid("395C33FE-287F-413E-A055-8088C0E1D43E");
