// What a rebuild from the defaults keeps besides the defaults images.
#pragma once

#include "store/variable_store.h"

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
