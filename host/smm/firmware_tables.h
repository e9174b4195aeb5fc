// Fills the UEFI/PI tables of a platform: headers with their signatures and the
// slots whose EFIAPI functions route to SmmPlatform::Active().
#pragma once

#include "uefi/dxe_services.h"
#include "uefi/smm_system_table.h"

namespace host {

inline constexpr UINT64 EFI_SYSTEM_TABLE_SIGNATURE = 0x5453595320494249;    // "IBI SYST"
inline constexpr UINT64 EFI_BOOT_SERVICES_SIGNATURE = 0x56524553544F4F42;   // "BOOTSERV"
inline constexpr UINT64 EFI_RUNTIME_SERVICES_SIGNATURE = 0x56524553544E5552;  // "RUNTSERV"
inline constexpr UINT64 SMM_SMST_SIGNATURE = 0x54534D53;                    // "SMST"
inline constexpr UINT32 kUefiRevision = (2u << 16) | 70u;                   // UEFI 2.70
inline constexpr UINT32 kSmstRevision = (1u << 16) | 10u;                   // PI SMM 1.10
inline constexpr UINT32 kDxeServicesRevision = (1u << 16) | 70u;            // PI 1.70

// SmmInstallConfigurationTable, the memory services, the protocol services and
// SmiHandlerRegister (handlers are reached through SmmPlatform::Communicate).
// SmmIo and the CPU services are left null: nothing reaches other processors.
void FillSmst(EFI_SMM_SYSTEM_TABLE2& smst);

// ConvertPointer. The variable slots (GetVariable, GetNextVariableName,
// SetVariable, QueryVariableInfo) are left null here: they belong to the
// non-SMM variable driver's side, which the host installs separately.
void FillRuntimeServices(EFI_RUNTIME_SERVICES& runtime);

// The services a driver uses while it starts: LocateProtocol, HandleProtocol and
// LocateHandleBuffer (ByProtocol) over the boot-services protocol database, and
// AllocatePool, FreePool, AllocatePages and FreePages over the boot pool. The
// other slots stay null.
void FillBootServices(EFI_BOOT_SERVICES& boot);

// Header and GetMemorySpaceDescriptor, which answers from the platform's
// memory-space map; the other slots stay null.
void FillDxeServices(DXE_SERVICES& dxe);

// Header, firmware vendor and the two service tables; the configuration table
// (where the HOB list will be published) is kept by the platform.
void FillSystemTable(EFI_SYSTEM_TABLE& system, EFI_BOOT_SERVICES& boot,
                     EFI_RUNTIME_SERVICES& runtime);

}  // namespace host
