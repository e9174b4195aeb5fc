// The main store the flash-model benchmarks write to: a 192 KiB firmware
// volume on two emulated flash regions, filled like a store in use (a few
// hundred variables of varied size, superseded values and deleted records).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/flash_store_fixture.h"
#include "tests/support/image_builder.h"

namespace nvbench {

inline constexpr UINT64 kFlashStoreSize = 0x30000;

struct FlashBenchStore {
  nvtest::Bytes Image;              // one region: volume header and records
  std::vector<std::u16string> Live;  // names of the live variables (all under kFlashBenchGuid)
  std::size_t LiveRecordBytes = 0;   // what a compaction keeps
};

extern const EFI_GUID kFlashBenchGuid;

// Records up to `fill` of the store's bytes; one variable in four has a
// superseded value before its present one, one in seven is deleted.
FlashBenchStore BuildFlashBenchStore(double fill);

// Writes `image` into the machine's first region (the second is left erased)
// and boots it; aborts the program if the store does not open.
void BootOn(nvtest::FlashBackedStore& machine, const nvtest::Bytes& image);

// Every device call of the counters, whatever its kind.
std::uint64_t DeviceCalls(const host::FlashCounters& counters);

}  // namespace nvbench
