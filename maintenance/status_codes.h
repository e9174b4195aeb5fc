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
