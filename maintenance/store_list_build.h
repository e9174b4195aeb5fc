// StoreList: the main store, and the defaults stores ("StdDefaults",
// "MfgDefaults") that sit beside it as views into its image.
#pragma once

#include "store/variable_store.h"

// Fills StoreList with the main store and the defaults stores in the order the
// mode bits ask for, sets MainStore and scans it.
void BuildStoreList(const VariableStore* main);
