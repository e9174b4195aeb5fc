// The store the crash tests cut power on: a few dozen variables laid down byte
// by byte (ASCII, Latin-1 and UCS-2 names, five GUIDs one of them inline, update
// chains, deleted records, an authenticated variable with trailers, a hardware
// error record), in one flash region image, with the model of what it holds.
#pragma once

#include "tests/crash/variable_model.h"

namespace crash {

// Three 4 KiB blocks: small enough for a sweep over every byte of a rewrite,
// large enough for a store of a few dozen variables and some history.
inline constexpr UINT64 kRegionSize = 0x3000;

// Stored State bytes of a region (the logical state is their complement).
inline constexpr UINT8 kStateInUse = 0xF0;       // 0x0F
inline constexpr UINT8 kStateSuperseded = 0xE0;  // 0x1F
inline constexpr UINT8 kStateByteOffset = 72 + 23;

enum class Fill {
  Typical,  // room left for a few hundred bytes of new records
  Full,     // history fills the store: a larger value fits only after compaction
  Older,    // the variables' first values only: a compacted copy from an earlier boot
};

struct SampleStore {
  Bytes Image;       // one region: volume header, file header, records, GUID table
  StoreModel Model;  // what the store holds
  UINT64 FreeBytes;  // room left for records, GUID table entries not counted
};

// The sample behind the volume header `ext` (none by default); the records
// start behind it and the State byte moves with it.
SampleStore MakeSampleStore(Fill fill, UINT8 stateByte = kStateInUse,
                            const nvimage::ExtendedHeader& ext = {});

// GUIDs of the sample's variables.
extern const EFI_GUID kSetupGuid;
extern const EFI_GUID kBoardGuid;
extern const EFI_GUID kInlineVendorGuid;
extern const EFI_GUID kHwErrorGuid;
extern const EFI_GUID kUnusedGuid;  // in no record of the sample

// Deterministic bytes that differ with `seed`.
Bytes Pattern(std::size_t size, std::uint32_t seed);

}  // namespace crash
