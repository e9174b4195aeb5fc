// Runs a scenario's write with a power cut at every programmed byte and every
// erase, checking each cut with CrashRig::CheckAfterCut, and reports the count.
#pragma once

#include <string>

#include "host/flash/power_cut_sweep.h"
#include "tests/crash/crash_rig.h"

namespace crash {

struct SweepResult {
  host::PowerCutSweepSize Size;
  Outcomes Counts;
};

// The write must succeed and leave the new state when nothing is cut; then
// every cut point is checked. Stops checking after a few failures.
SweepResult SweepScenario(CrashRig& rig, host::CutDamage damage = host::CutDamage::RandomBits,
                          std::uint64_t seed = 1);

// Cuts only the erases the write makes, with the given damage and seed.
SweepResult SweepErases(CrashRig& rig, host::CutDamage damage, std::uint64_t seed);

// Lays the scenario down and runs its write uncut; returns the bytes it programs.
std::uint64_t ProgrammedBytesOf(CrashRig& rig);

// Lays the scenario down, boots, and runs its write with `plan` armed; the
// part is rebooted afterwards.
void WriteWithCut(CrashRig& rig, const host::PowerCutPlan& plan);

// "cut after 12 bytes (seed 13)" / "cut in erase 1 (seed 40)".
std::string DescribeCut(const host::PowerCutPlan& plan);

// Prints one line per sweep and records it as a test property.
void ReportSweep(const std::string& label, const SweepResult& result);

}  // namespace crash
