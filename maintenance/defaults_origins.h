// Which variable of the main store each defaults entry of StoreList was opened
// from ("StdDefaults" or "MfgDefaults"), so that it can be re-opened whenever
// the main store image changes. Filled when the store list is built.
#pragma once

#include "store/state_block.h"

struct DefaultsOrigins {
  const CHAR16* Name[MAX_STORES];  // null: not a defaults view
};
