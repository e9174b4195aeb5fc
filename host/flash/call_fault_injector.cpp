/*
 * Holds at most one pending fault per flash operation and decides, call by call, whether that
 * operation fails. Arm starts the count afresh and NextCallFails advances it.
 */
#include "host/flash/call_fault_injector.h"

#include <stdexcept>

namespace host {
namespace {

std::size_t Slot(FlashOperation operation) { return static_cast<std::size_t>(operation); }

}  // namespace

void CallFaultInjector::Arm(FlashOperation operation, const FlashFault& fault) {
  if (fault.FailingCall == 0) throw std::invalid_argument("FlashFault: FailingCall counts from 1");
  pending_[Slot(operation)] = Pending{fault, 0};
}

void CallFaultInjector::Disarm(FlashOperation operation) { pending_[Slot(operation)].reset(); }

void CallFaultInjector::DisarmAll() {
  for (auto& pending : pending_) pending.reset();
}

bool CallFaultInjector::Armed(FlashOperation operation) const {
  return pending_[Slot(operation)].has_value();
}

std::optional<FlashFault> CallFaultInjector::NextCallFails(FlashOperation operation) {
  auto& pending = pending_[Slot(operation)];
  if (!pending) return std::nullopt;
  const std::uint64_t call = ++pending->CallsSeen;
  if (call < pending->Fault.FailingCall) return std::nullopt;
  // Copied first, because reset() destroys the pending entry. With FailingCall 3, calls 1 and 2
  // pass and call 3 fails; call 4 fails too only under AndAllAfter.
  const FlashFault fault = pending->Fault;
  if (!fault.AndAllAfter) pending.reset();
  return fault;
}

}  // namespace host
