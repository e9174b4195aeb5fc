// Each public symbol is a line "SSSS:OOOOOOOO  name  Rva+Base  object".
#include "link_map.h"

#include <charconv>
#include <vector>

namespace pe_image_check {

namespace {

// The words are views into `line`, usable only while the map text lives. '\r' separates like a
// blank, so a CRLF map leaves nothing stuck to a line's last word.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

}  // namespace

std::optional<std::uint64_t> LinkMapSymbolAddress(std::string_view map, std::string_view symbol) {
  while (!map.empty()) {
    const std::size_t newline = map.find('\n');
    const std::string_view line = map.substr(0, newline);
    // A last line without a newline empties `map` and ends the loop; npos + 1 would wrap to 0 and
    // read the same line again forever.
    map = newline == std::string_view::npos ? std::string_view{} : map.substr(newline + 1);
    const std::vector<std::string_view> words = Words(line);
    if (words.size() < 3 || words[1] != symbol || words[0].find(':') == std::string_view::npos) {
      continue;
    }
    std::uint64_t address = 0;
    const std::string_view text = words[2];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), address, 16);
    // The whole word must be hexadecimal digits; otherwise the search goes on with the next line.
    if (error == std::errc{} && end == text.data() + text.size()) return address;
  }
  return std::nullopt;
}

}  // namespace pe_image_check
