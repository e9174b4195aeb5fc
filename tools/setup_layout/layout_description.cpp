/*
 * Turns description text into rows at packed offsets and stops at the first broken rule.
 * ReadLayoutFile opens the path and passes the stream to ReadLayoutDescription, which feeds
 * numbered lines to one TableBuilder and then calls Finish. The builder carries the rows, the
 * names used so far and the running offset from line to line, so lines must come in file order and
 * Finish last, because it moves the table out. The message goes into the caller's LayoutError.
 */
#include "layout_description.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <unordered_set>

namespace setup_layout {
namespace {

bool IsNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

bool IsFieldName(const std::string& name) {
  if (name.empty() || !IsNameStart(name[0])) return false;
  for (char c : name) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

// A plain decimal number: digits only, no sign, no leading '+'.
std::optional<std::uint64_t> ParseNumber(const std::string& text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Overflow of 64 bits arrives as an error code, and trailing characters as in "4x" leave `ptr`
  // short of the end.
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

bool IsFieldSize(std::uint64_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

// Builds the rows of one description while it is read, checking each as it comes.
class TableBuilder {
 public:
  TableBuilder(const std::string& fileName, LayoutError& error) : fileName_(fileName), error_(error) {}

  bool Line(const std::string& rawLine, std::size_t lineNumber) {
    line_ = lineNumber;
    // Without a '#', find gives npos and substr keeps the whole line.
    const std::string text = rawLine.substr(0, rawLine.find('#'));
    std::istringstream words(text);
    std::vector<std::string> parts;
    for (std::string word; words >> word;) parts.push_back(word);
    if (parts.empty()) return true;
    if (parts.size() > 3 || parts.size() < 2) return Fail("expected NAME SIZE [COUNT]");

    const std::string& name = parts[0];
    if (!IsFieldName(name)) return Fail("field name '" + name + "' is not [A-Za-z_][A-Za-z0-9_]*");
    const auto size = ParseNumber(parts[1]);
    if (!size || !IsFieldSize(*size)) {
      return Fail("field '" + name + "' has size '" + parts[1] + "'; a size is 1, 2, 4 or 8");
    }
    if (parts.size() == 2) return Add(name, *size);

    const auto count = ParseNumber(parts[2]);
    if (!count || *count < 1) {
      return Fail("array '" + name + "' has count '" + parts[2] + "'; a count is at least 1");
    }
    // Refused before the loop, so a huge count does not first build thousands of rows; Add still
    // limits the total over all fields.
    if (*count > kMaxRows) return Fail("array '" + name + "' has more elements than a table holds");
    for (std::uint64_t i = 0; i < *count; ++i) {
      // With the running offset at 4, "PegAspm 2 3" adds PegAspm[0] at 4, PegAspm[1] at 6 and
      // PegAspm[2] at 8.
      if (!Add(name + "[" + std::to_string(i) + "]", *size)) return false;
    }
    return true;
  }

  std::optional<LayoutTable> Finish() {
    if (table_.Rows.empty()) {
      error_.Message = fileName_ + ":" + std::to_string(line_) + ": no fields";
      return std::nullopt;
    }
    table_.StructureSize = nextOffset_;
    return std::move(table_);
  }

 private:
  bool Add(const std::string& name, std::uint64_t size) {
    if (name.size() > kMaxRowName) {
      return Fail("row name '" + name + "' is longer than " + std::to_string(kMaxRowName) +
                  " characters");
    }
    // Uniqueness is judged on expanded names, so repeating an array fails at its [0] row.
    if (!names_.insert(name).second) return Fail("row name '" + name + "' is used twice");
    if (table_.Rows.size() == kMaxRows) {
      return Fail("more than " + std::to_string(kMaxRows) + " rows");
    }
    table_.Rows.push_back({name, nextOffset_, size});
    // The sum cannot overflow: 65535 rows of 8 bytes reach only 524280.
    nextOffset_ += size;
    return true;
  }

  bool Fail(const std::string& message) {
    error_.Message = fileName_ + ":" + std::to_string(line_) + ": " + message;
    return false;
  }

  // Both references belong to the caller and must outlive the builder.
  const std::string& fileName_;
  LayoutError& error_;
  std::size_t line_ = 0;
  LayoutTable table_;
  std::unordered_set<std::string> names_;
  std::uint64_t nextOffset_ = 0;
};

}  // namespace

std::optional<LayoutTable> ReadLayoutDescription(std::istream& in, const std::string& fileName,
                                                 LayoutError& error) {
  TableBuilder builder(fileName, error);
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (!builder.Line(line, number)) return std::nullopt;
  }
  return builder.Finish();
}

std::optional<LayoutTable> ReadLayoutFile(const std::string& path, LayoutError& error) {
  std::ifstream in(path);
  if (!in) {
    error.Message = path + ": cannot be read";
    return std::nullopt;
  }
  return ReadLayoutDescription(in, path, error);
}

}  // namespace setup_layout
