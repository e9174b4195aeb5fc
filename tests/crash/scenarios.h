// The writes the crash tests cut power on, each with the write that must
// succeed after the cut.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tests/crash/crash_rig.h"

namespace crash {

// Appends in place on the sample store with room to spare: head records
// (known GUID, new GUID with a UCS-2 name, authenticated), update records
// (chain, authenticated, UCS-2 name), APPEND_WRITE, and deletes.
std::vector<Scenario> RecordWriteScenarios(Layout layout);

// Writes into the full sample store that fit only after the two-region
// rewrite has compacted it.
std::vector<Scenario> RewriteScenarios(Layout layout);

// gtest parameter names: "<scenario>_<layout>".
std::string ScenarioLabel(const Scenario& scenario);

// How gtest shows a Scenario parameter.
inline void PrintTo(const Scenario& scenario, std::ostream* os) { *os << ScenarioLabel(scenario); }

}  // namespace crash
