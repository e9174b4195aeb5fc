// One store's records, chains and GUID table, read through the driver's own
// record functions so that the dump shows what the driver sees.
#pragma once

#include "dump_facts.h"
#include "host/image_store_set.h"

namespace nvramctl {

StoreFacts ReadStoreFacts(const host::ImageStoreSet& image, const VariableStore& store);

}  // namespace nvramctl
