// Human-readable output of dump, list and get.
#pragma once

#include <ostream>
#include <vector>

#include "dump_facts.h"
#include "variable_query.h"

namespace nvramctl {

void PrintDumpText(std::ostream& out, const DumpFacts& facts);
void PrintListText(std::ostream& out, const std::vector<VariableEntry>& entries);
void PrintValueText(std::ostream& out, const VariableValue& value);

}  // namespace nvramctl
