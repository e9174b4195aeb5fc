// Writes the C++ source that defines the driver's layout tables
// (declared in setup_layout/setup_layout_tables.h).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "layout_description.h"

namespace setup_layout {

// One table of the driver, under the names its header declares.
struct NamedLayoutTable {
  std::string RowsSymbol;   // "kSetupLayoutRows"
  std::string CountSymbol;  // "kSetupLayoutRowCount"
  std::string Origin;       // the description it came from, named in a comment
  LayoutTable Table;
};

// The symbols of the five tables, in selector order.
struct TableSymbols {
  const char* Rows;
  const char* Count;
};
inline constexpr TableSymbols kTableSymbols[] = {
    {"kSetupLayoutRows", "kSetupLayoutRowCount"},
    {"kCpuSetupLayoutRows", "kCpuSetupLayoutRowCount"},
    {"kMeSetupLayoutRows", "kMeSetupLayoutRowCount"},
    {"kSaSetupLayoutRows", "kSaSetupLayoutRowCount"},
    {"kPchSetupLayoutRows", "kPchSetupLayoutRowCount"},
};

// Every table becomes a constinit array of SetupLayoutRow and its 16-bit row
// count: constant data, no initialisation code.
void WriteTablesSource(std::ostream& out, const std::vector<NamedLayoutTable>& tables);

}  // namespace setup_layout
