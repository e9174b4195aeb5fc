// What the platform layer keeps: the firmware tables the driver is bound to and
// the protocols located once at start-up. Reset at every boot; nothing of it
// survives one.
#pragma once

#include "uefi/smm_system_table.h"
#include "uefi/status_code.h"

struct CommBufferCheckProtocol;

struct PlatformState {
  EFI_SYSTEM_TABLE* SystemTable;
  EFI_BOOT_SERVICES* BootServices;
  EFI_RUNTIME_SERVICES* RuntimeServices;  // the table used inside SMM
  EFI_SMM_SYSTEM_TABLE2* Smst;
  EFI_SMM_STATUS_CODE_PROTOCOL* StatusCode;  // optional: reports are dropped without it
  CommBufferCheckProtocol* CommBufferCheck;  // null when the platform has none
};

extern PlatformState gPlatform;
