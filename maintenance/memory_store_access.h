// The StoreAccessOps instance of the stores that live only in memory.
#pragma once

#include "store/store_access_ops.h"

// Stores that live only in memory: the volatile store, temporary images, and
// the main store when the platform keeps NVRAM in memory only.
extern const StoreAccessOps MemoryStoreAccess;
