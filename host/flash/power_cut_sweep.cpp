/*
 * Measures an operation with one uncut run, then replays it from the same contents once per byte
 * program and once per erase, cutting the power at a different point each time. The check callback
 * sees the part already rebooted.
 */
#include "host/flash/power_cut_sweep.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace host {

PowerCutSweepSize SweepPowerCuts(NorFlash& flash, const std::function<void()>& prepare,
                                 const std::function<void()>& operation,
                                 const std::function<void(const PowerCutPoint&)>& check,
                                 std::uint64_t seed, CutDamage damage) {
  const std::vector<UINT8> start = flash.Snapshot();
  auto boot = [&] {
    flash.Restore(start);
    flash.Reboot();
    prepare();
  };

  boot();
  // Counters survive Reboot, so the operation's share is a difference, taken after prepare has
  // done its own writes.
  const FlashCounters before = flash.Counters();
  operation();
  const PowerCutSweepSize size{flash.Counters().BytesProgrammed - before.BytesProgrammed,
                               flash.Counters().BlockEraseCalls - before.BlockEraseCalls};

  std::uint64_t index = 0;
  auto cutAt = [&](PowerCutTrigger trigger, std::uint64_t count) {
    boot();
    const PowerCutPlan plan{trigger, count, damage, seed + index++};
    // Armed after boot, because Reboot would clear the cut and prepare's writes would use up its
    // count.
    flash.ArmPowerCut(plan);
    operation();
    if (!flash.PowerCutHappened()) {
      throw std::logic_error("SweepPowerCuts: cut " + std::to_string(index - 1) +
                             " did not happen; the operation is not deterministic, or reboots the part");
    }
    // The event is copied before Reboot discards it.
    const PowerCutPoint point{plan, *flash.PowerCut()};
    flash.Reboot();
    check(point);
  };
  for (std::uint64_t n = 0; n < size.ProgrammedBytes; ++n) cutAt(PowerCutTrigger::AfterProgrammedBytes, n);
  for (std::uint64_t m = 1; m <= size.Erases; ++m) cutAt(PowerCutTrigger::DuringErase, m);

  flash.Restore(start);
  flash.Reboot();
  return size;
}

}  // namespace host
