// JSON output of dump, list and get: the same facts as the text output.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "dump_facts.h"
#include "region_choice.h"
#include "variable_query.h"

namespace nvramctl {

using Json = nlohmann::ordered_json;

Json DumpJson(const DumpFacts& facts);
Json ListJson(const std::vector<VariableEntry>& entries);
Json ValueJson(const VariableValue& value);
// The region an offline read took out of a flash file: offset, size, and how many there are.
Json RegionJson(const RegionChoice& choice);

}  // namespace nvramctl
