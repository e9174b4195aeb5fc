// What fuzz_request_sequence expects of the variables it writes: a map from
// each of its variables to the value it holds, with the UEFI rules the driver
// must follow that are simple to state. Where the driver may rightly answer
// either way (a store that ran out of room), the model says so and the target
// checks that what reads back is what the status said.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"
#include "uefi/efi_types.h"

namespace nvfuzz {

inline constexpr std::size_t kSequenceVariables = 8;

struct SequenceVariable {
  const char16_t* Name;
  EFI_GUID Guid;
  bool Global;  // under EFI_GLOBAL_VARIABLE: only its table attributes (7) may be written
};

// Two GUIDs, a name differing only in case, a long name and three global
// variables whose rules the driver enforces.
extern const SequenceVariable kSequenceVariableTable[kSequenceVariables];

struct ModelValue {
  UINT32 Attributes;  // as GetVariable reports them: NV, BS, RT
  std::vector<std::uint8_t> Data;
  bool operator==(const ModelValue&) const = default;
};

// The answer the model expects to a SetVariable.
struct ExpectedWrite {
  EFI_STATUS Status;                 // the one status allowed, unless RoomMayRunOut
  std::optional<ModelValue> After;   // the variable after an EFI_SUCCESS (none: absent)
  bool RoomMayRunOut;                // EFI_OUT_OF_RESOURCES, leaving the variable as it was, is allowed too
};

class SequenceModel {
 public:
  // `roomPerStore`: bytes of values and names a store takes for certain
  // (index 0 the non-volatile store, 1 the volatile one).
  explicit SequenceModel(std::array<std::size_t, 2> roomPerStore) : room_(roomPerStore) {}

  ExpectedWrite Set(std::size_t variable, UINT32 attributes,
                    const std::vector<std::uint8_t>& data) const;
  void Apply(std::size_t variable, std::optional<ModelValue> value) { values_[variable] = std::move(value); }

  // RequestVariableLock: allowed until ready-to-lock.
  EFI_STATUS Lock(std::size_t variable);
  void ReadyToLock() { readyToLock_ = true; }
  void ExitBootServices() { atRuntime_ = true; }
  // A power cycle: volatile variables, locks and phases are gone.
  void Reboot();

  // What GetVariable must give: the value, or none (EFI_NOT_FOUND) when the
  // variable is absent or hidden at runtime.
  std::optional<ModelValue> Visible(std::size_t variable) const;
  const std::optional<ModelValue>& Held(std::size_t variable) const { return values_[variable]; }

 private:
  bool RoomCertain(std::size_t variable, bool nonVolatile, std::size_t newSize) const;

  std::array<std::optional<ModelValue>, kSequenceVariables> values_{};
  std::array<bool, kSequenceVariables> locked_{};
  std::array<std::size_t, 2> room_;
  bool readyToLock_ = false;
  bool atRuntime_ = false;
};

}  // namespace nvfuzz
