// Reader of a setup layout description (setup_layout/tables/*.layout).
//
// One field per line: `NAME SIZE` or `NAME SIZE COUNT`; `#` starts a comment,
// blank lines are ignored. SIZE is 1, 2, 4 or 8 bytes (of each element); a
// COUNT >= 1 makes an array of rows NAME[0] .. NAME[COUNT-1]. Fields are packed
// in file order from offset 0, without gaps or alignment.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace setup_layout {

// Longest row name: a table row holds 48 name bytes, at least two of them NUL.
inline constexpr std::size_t kMaxRowName = 46;
// Row counts are handed out as 16-bit values.
inline constexpr std::size_t kMaxRows = 0xFFFF;

struct LayoutRow {
  std::string Name;  // array elements carry their index: "PegAspm[2]"
  std::uint64_t Offset = 0;
  std::uint64_t Size = 0;
};

struct LayoutError {
  std::string Message;  // "FILE:LINE: what is wrong"
};

struct LayoutTable {
  std::vector<LayoutRow> Rows;
  std::uint64_t StructureSize = 0;  // the last row's Offset + Size
};

// Reads a description from `in`; `fileName` only prefixes messages. Returns
// the expanded rows, or the first rule the text breaks: a malformed line, a
// name outside [A-Za-z_][A-Za-z0-9_]*, a size other than 1/2/4/8, a count
// below 1, a row name repeated or longer than kMaxRowName, more than kMaxRows
// rows, or no field at all.
[[nodiscard]] std::optional<LayoutTable> ReadLayoutDescription(std::istream& in,
                                                               const std::string& fileName,
                                                               LayoutError& error);

// Opens and reads `path` as ReadLayoutDescription; a file that cannot be opened
// is reported as "FILE: cannot be read".
[[nodiscard]] std::optional<LayoutTable> ReadLayoutFile(const std::string& path,
                                                        LayoutError& error);

}  // namespace setup_layout
