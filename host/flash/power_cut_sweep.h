// Crash sweep: run one operation with the power cut at every point where it
// programs a byte or erases, and check what each cut leaves behind.
#pragma once

#include <cstdint>
#include <functional>

#include "host/flash/nor_flash.h"

namespace host {

struct PowerCutPoint {
  PowerCutPlan Plan;
  PowerCutEvent Cut;  // where it hit
};

struct PowerCutSweepSize {
  std::uint64_t ProgrammedBytes;  // by the operation, uncut
  std::uint64_t Erases;           // block erases by the operation, uncut
};

// For every cut point of `operation`: restore the contents the part had at the
// call, reboot the part, run `prepare` (boot the driver into the state the
// operation starts from; it may reboot the part itself), arm the cut, run
// `operation`, reboot the part, and call `check` (typically: boot again and
// check the store). The cut points are found by one uncut run first: after n
// bytes for every n below the bytes the operation programs, then during each
// of its erases. Cut k has seed `seed` + k. The part ends rebooted, holding
// the contents it had at the call. Violations accumulate; check or clear them
// in `check`.
//
// The operation must be deterministic: a cut that does not happen where the
// uncut run says it must throws std::logic_error.
PowerCutSweepSize SweepPowerCuts(NorFlash& flash, const std::function<void()>& prepare,
                                 const std::function<void()>& operation,
                                 const std::function<void(const PowerCutPoint&)>& check,
                                 std::uint64_t seed = 1, CutDamage damage = CutDamage::RandomBits);

}  // namespace host
