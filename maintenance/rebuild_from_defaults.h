// Rebuilding a store from its defaults images ("StdDefaults", "MfgDefaults").
#pragma once

#include "maintenance/defaults_rebuild_filter.h"

// Rewrites `store` so that the defaults images come first (from the build-time
// defaults file when `fromFirmwareVolume`, else from the store itself), then
// every variable DefaultsRebuildFilter keeps.
//   EFI_UNSUPPORTED  the store has no Ops
//   otherwise the first error of the temporary store, the defaults file search,
//   the copies or the rewrite; the store is unchanged after any error before
//   the rewrite
[[nodiscard]] EFI_STATUS RebuildFromDefaults(VariableStore* store, bool fromFirmwareVolume,
                                             UINT8 mode);
