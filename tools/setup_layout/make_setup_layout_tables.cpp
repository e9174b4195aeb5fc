// make_setup_layout_tables OUTPUT.cpp SETUP CPU_SETUP ME_SETUP SA_SETUP PCH_SETUP
//
// Reads the five setup layout descriptions (in selector order), checks every
// rule of a table and writes the C++ source of the driver's tables. A broken
// rule fails the build with "FILE:LINE: message"; no output is left behind.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "layout_description.h"
#include "layout_table_source.h"

namespace {

constexpr std::size_t kTables = std::size(setup_layout::kTableSymbols);

bool WriteAtomically(const std::string& path, const std::vector<setup_layout::NamedLayoutTable>& tables) {
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    setup_layout::WriteTablesSource(out, tables);
    out.flush();
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(partial, path, error);
  if (error) std::filesystem::remove(partial, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != static_cast<int>(2 + kTables)) {
    std::cerr << "usage: make_setup_layout_tables OUTPUT.cpp SETUP CPU_SETUP ME_SETUP SA_SETUP "
                 "PCH_SETUP\n";
    return 2;
  }
  std::vector<setup_layout::NamedLayoutTable> tables;
  for (std::size_t i = 0; i < kTables; ++i) {
    const std::string path = argv[2 + i];
    setup_layout::LayoutError error;
    auto table = setup_layout::ReadLayoutFile(path, error);
    if (!table) {
      std::cerr << error.Message << "\n";
      return 1;
    }
    tables.push_back({setup_layout::kTableSymbols[i].Rows, setup_layout::kTableSymbols[i].Count,
                      std::filesystem::path(path).filename().string(), std::move(*table)});
  }
  const std::string output = argv[1];
  if (!WriteAtomically(output, tables)) {
    std::cerr << output << ": cannot be written\n";
    return 1;
  }
  return 0;
}
