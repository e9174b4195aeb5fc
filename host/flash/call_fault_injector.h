// Injected failures of flash calls: the n-th call of an operation, counted from
// the moment the fault is armed, returns EFI_DEVICE_ERROR.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "host/flash/flash_operation.h"

namespace host {

struct FlashFault {
  std::uint64_t FailingCall = 1;  // 1: the next call
  bool AndAllAfter = false;       // every later call of the operation fails too
  // Work done before the failure, as a part that fails mid-way does it:
  // Write programs this many leading bytes, Erase erases this many leading
  // blocks (both capped at the call's size). Ignored by the other operations.
  std::uint64_t DoneBeforeFailure = 0;
};

class CallFaultInjector {
 public:
  // Replaces any fault pending for the operation. FailingCall must be >= 1.
  void Arm(FlashOperation operation, const FlashFault& fault);
  void Disarm(FlashOperation operation);
  void DisarmAll();
  bool Armed(FlashOperation operation) const;

  // Called once for every call of the operation: the fault when this call fails.
  std::optional<FlashFault> NextCallFails(FlashOperation operation);

 private:
  struct Pending {
    FlashFault Fault;
    std::uint64_t CallsSeen = 0;
  };
  std::array<std::optional<Pending>, kFlashOperationCount> pending_{};
};

}  // namespace host
