// The store-image builder under the tests' own namespace: tests write
// nvtest::StoreImageBuilder, nvtest::kValid and so on.
#pragma once

#include "host/image_builder/nvram_image_builder.h"

namespace nvtest {
using namespace nvimage;
}  // namespace nvtest
