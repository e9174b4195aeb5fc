/*
 * Forwards maintenance events to the platform's status code service, gating progress and ordinary
 * flash errors on AtRuntime being 0.
 */
#include "maintenance/status_codes.h"

#include "platform/platform_services.h"
#include "store/driver_flags.h"

void ReportRewriteProgress() {
  if (gDriverFlags.AtRuntime == 0) PlatformReportStatus(EFI_PROGRESS_CODE, NVRAM_REWRITE_PROGRESS);
}

void ReportReclaimDroppedVariables(UINT32 dropped) {
  // Lost variables are worth a report even at runtime, and it is rare.
  const NvramDroppedVariablesData data{
      .Header = {.HeaderSize = sizeof(EFI_STATUS_CODE_DATA),
                 .Size = sizeof(UINT32),
                 .Type = NvramDroppedVariablesDataGuid},
      .Dropped = dropped,
  };
  // Only the header's address is passed; the count is found behind it because the struct is
  // packed: HeaderSize 20 plus Size 4 spans 24 bytes.
  PlatformReportStatus(NVRAM_RECLAIM_DROPPED_TYPE, NVRAM_RECLAIM_DROPPED, &data.Header);
}

void ReportFlashError(bool always) {
  if (always || gDriverFlags.AtRuntime == 0) {
    PlatformReportStatus(NVRAM_FLASH_ERROR_TYPE, NVRAM_FLASH_ERROR);
  }
}
