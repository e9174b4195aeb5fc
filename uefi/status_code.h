// PI status codes and the SMM status code protocol.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

using EFI_STATUS_CODE_TYPE = UINT32;
using EFI_STATUS_CODE_VALUE = UINT32;

inline constexpr EFI_STATUS_CODE_TYPE EFI_PROGRESS_CODE = 0x00000001;
inline constexpr EFI_STATUS_CODE_TYPE EFI_ERROR_CODE = 0x00000002;
inline constexpr EFI_STATUS_CODE_TYPE EFI_ERROR_MAJOR = 0x80000000;

// The header of a status code's extended data; the data follows it.
struct EFI_STATUS_CODE_DATA {
  UINT16 HeaderSize;  // of this header
  UINT16 Size;        // of the data after it
  EFI_GUID Type;      // what the data is
};
static_assert(sizeof(EFI_STATUS_CODE_DATA) == 20);

inline constexpr EFI_GUID EFI_SMM_STATUS_CODE_PROTOCOL_GUID =
    MakeGuid("6AFD2B77-98C1-4ACD-A6F9-8A9439DE0FB1");

struct EFI_SMM_STATUS_CODE_PROTOCOL {
  EFI_STATUS(EFIAPI* ReportStatusCode)
  (const EFI_SMM_STATUS_CODE_PROTOCOL* This, EFI_STATUS_CODE_TYPE CodeType,
   EFI_STATUS_CODE_VALUE Value, UINT32 Instance, const EFI_GUID* CallerId, VOID* Data);
};
static_assert(sizeof(EFI_SMM_STATUS_CODE_PROTOCOL) == 8);
