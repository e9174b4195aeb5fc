#include "maintenance/status_codes.h"

#include "platform/platform_services.h"
#include "store/driver_flags.h"

void ReportRewriteProgress() {
  if (gDriverFlags.AtRuntime == 0) PlatformReportStatus(EFI_PROGRESS_CODE, NVRAM_REWRITE_PROGRESS);
}

void ReportFlashError(bool always) {
  if (always || gDriverFlags.AtRuntime == 0) {
    PlatformReportStatus(NVRAM_FLASH_ERROR_TYPE, NVRAM_FLASH_ERROR);
  }
}
