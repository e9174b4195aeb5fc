// Status codes the store maintenance reports. Most are suppressed once the OS
// runtime has begun, when nobody listens and reporting costs time in an SMI.
#pragma once

#include "uefi/status_code.h"

inline constexpr EFI_STATUS_CODE_VALUE NVRAM_REWRITE_PROGRESS = 0x03108001;
inline constexpr EFI_STATUS_CODE_TYPE NVRAM_FLASH_ERROR_TYPE = EFI_ERROR_CODE | EFI_ERROR_MAJOR;
inline constexpr EFI_STATUS_CODE_VALUE NVRAM_FLASH_ERROR = 0x00051008;

void ReportRewriteProgress();
// `always`: report even at runtime (failed erases are always reported).
void ReportFlashError(bool always = false);

// A store is rebuilt from its defaults; reported whatever the phase.
inline constexpr EFI_STATUS_CODE_VALUE NVRAM_DEFAULTS_REBUILD_PROGRESS = 0x03108002;

// A reclaim's second pass dropped variables to make room for a write: an error
// code, reported whatever the phase, whose extended data (type
// NvramDroppedVariablesDataGuid) holds the number of variables dropped.
inline constexpr EFI_STATUS_CODE_TYPE NVRAM_RECLAIM_DROPPED_TYPE = EFI_ERROR_CODE | EFI_ERROR_MAJOR;
inline constexpr EFI_STATUS_CODE_VALUE NVRAM_RECLAIM_DROPPED = 0x03108003;
inline constexpr EFI_GUID NvramDroppedVariablesDataGuid =
    MakeGuid("B7D3E1A4-6C52-4F08-9E2B-1A5F7C3D8E60");

#pragma pack(push, 1)
struct NvramDroppedVariablesData {
  EFI_STATUS_CODE_DATA Header;  // HeaderSize 20, Size 4
  UINT32 Dropped;               // variables the second pass did not keep
};
#pragma pack(pop)
static_assert(sizeof(NvramDroppedVariablesData) == 24);

void ReportReclaimDroppedVariables(UINT32 dropped);
