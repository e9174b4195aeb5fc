// Reading the driver's layout tables in tests: through GetSetupLayout, as an
// SMM caller does, plus lookups by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup_layout/setup_layout_protocol.h"

namespace layout_test {

struct Table {
  UINT16 RowCount = 0;
  const SetupLayoutRow* Rows = nullptr;

  const SetupLayoutRow* begin() const { return Rows; }
  const SetupLayoutRow* end() const { return Rows + RowCount; }
};

// The table GetSetupLayout hands out for `selector`.
inline Table TableOf(UINTN selector) {
  Table table;
  (void)GetSetupLayout(selector, &table.RowCount, &table.Rows);
  return table;
}

// The row name up to its first NUL (the whole 48 bytes when there is none).
inline std::string_view NameOf(const SetupLayoutRow& row) {
  std::size_t length = 0;
  while (length < sizeof(row.Name) && row.Name[length] != '\0') ++length;
  return {row.Name, length};
}

// Index of the row named `name`, if any.
inline std::optional<std::size_t> IndexOf(const Table& table, std::string_view name) {
  for (std::size_t i = 0; i < table.RowCount; ++i) {
    if (NameOf(table.Rows[i]) == name) return i;
  }
  return std::nullopt;
}

inline const SetupLayoutRow* Find(const Table& table, std::string_view name) {
  const auto index = IndexOf(table, name);
  return index ? &table.Rows[*index] : nullptr;
}

// Splits "Name[12]" into "Name" and 12; a plain name gives no index.
struct SplitName {
  std::string_view Base;
  std::optional<std::uint64_t> Index;
};
inline SplitName Split(std::string_view name) {
  const std::size_t open = name.find('[');
  if (open == std::string_view::npos || name.back() != ']') return {name, std::nullopt};
  std::uint64_t index = 0;
  for (char c : name.substr(open + 1, name.size() - open - 2)) index = index * 10 + (c - '0');
  return {name.substr(0, open), index};
}

}  // namespace layout_test
