// The main store as start-up opens it, and the defaults stores ("StdDefaults",
// "MfgDefaults") that sit in StoreList beside it as views into its image.
#pragma once

#include "maintenance/nvram_hand_off.h"
#include "store/variable_store.h"
#include "uefi/dxe_services.h"

// The memory-space range that holds the NVRAM regions. Start-up sets Length to
// 1 to ask OpenMainStore for the look-up; base and length 0 mean "unknown", and
// then no new region is accepted by the NVRAM update service.
extern EFI_GCD_MEMORY_SPACE_DESCRIPTOR gFlashRegionDescriptor;

// Opens the main store (from flash with a hand-off block, else an empty
// memory-only store of NVRAM_DEFAULT_STORE_SIZE), applies the defaults when
// asked or when it lacks "StdDefaults", and builds StoreList. The scratch pool
// exists already.
//   EFI_INVALID_PARAMETER  a block with NvramAddress or NvramSize 0
//   EFI_OUT_OF_RESOURCES   no SMRAM pages for the image
//   EFI_NOT_FOUND          no flash service or device
//   otherwise Load's error; EFI_SUCCESS (Load's warnings are not errors)
[[nodiscard]] EFI_STATUS OpenMainStore(NvramHandOffBlock* block);

// Rewrites `store` so that the defaults images come first (from the build-time
// defaults file when `fromFirmwareVolume`, else from the store itself), then
// every variable DefaultsRebuildFilter keeps.
//   EFI_UNSUPPORTED  the store has no Ops
//   otherwise the first error of the temporary store, the defaults file search,
//   the copies or the rewrite; the store is unchanged after any error before
//   the rewrite
[[nodiscard]] EFI_STATUS RebuildFromDefaults(VariableStore* store, bool fromFirmwareVolume,
                                             UINT8 mode);

inline constexpr UINT8 DEFAULTS_REBUILD_DROP_DEFAULTED = 0x01;  // keep what has no standard default
inline constexpr UINT8 DEFAULTS_REBUILD_KEEP_ESSENTIAL = 0x02;  // ... and the essential variables
inline constexpr UINT8 DEFAULTS_REBUILD_MODE = 0x03;            // the mode of every rebuild

struct DefaultsRebuildContext {
  const VariableStore* StandardDefaults;  // of the rebuild source; null when it has none
  UINT8 Mode;                             // DEFAULTS_REBUILD_... bits
};

// CopyFilter of a rebuild; `context` is a DefaultsRebuildContext or null.
BOOLEAN DefaultsRebuildFilter(const void* context, const CHAR16* VariableName,
                              const EFI_GUID* VendorGuid);

// Fills StoreList with the main store and the defaults stores in the order the
// mode bits ask for, sets MainStore and scans it.
void BuildStoreList(const VariableStore* main);
