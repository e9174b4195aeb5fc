/*
 * Answers layout queries at a depth set by the number of operands: a summary of all tables, the
 * rows of one table, or a single field. Each depth reads its rows through ReadSetupLayoutTable and
 * prints them as text or as one JSON document. A selector is validated before it reaches the table
 * reader or indexes kStructureNames. An unknown field is reported on `err` with a failure status,
 * while bad operands throw.
 */
#include "layout_command.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <iomanip>

#include "setup_layout_boot.h"
#include "tool_error.h"

namespace nvramctl {

namespace {

// The setup structure each selector describes.
constexpr const char* kStructureNames[] = {"Setup", "CpuSetup", "MeSetup", "SaSetup", "PchSetup"};
// Bounds both the summary loop and the selector check. A new name extends both, but the "0 to 4"
// in the error text is a literal, and the check handles one digit only.
constexpr std::uint8_t kSelectors = std::size(kStructureNames);

// Takes exactly one character, so "03" and "+3" are refused while "3" gives 3. With five names the
// first digit refused is '5'.
std::uint8_t SelectorArgument(const std::string& text) {
  if (text.size() == 1 && text[0] >= '0' && text[0] < static_cast<char>('0' + kSelectors)) {
    return static_cast<std::uint8_t>(text[0] - '0');
  }
  throw ToolError(kExitUsage, "malformed selector '" + text + "': expected 0 to 4");
}

// The end of the last row, which is the table's size as long as rows come in ascending offset
// order. A last row at offset 10 of size 2 gives 12; a table without rows gives 0.
std::uint64_t StructureSize(const std::vector<LayoutField>& fields) {
  return fields.empty() ? 0 : fields.back().Offset + fields.back().Size;
}

nlohmann::ordered_json FieldJson(const LayoutField& field) {
  return {{"name", field.Name}, {"offset", field.Offset}, {"size", field.Size}};
}

// The part of the JSON that the summary and the single-table output share. `selector` indexes the
// names unchecked, so it must be below kSelectors.
nlohmann::ordered_json TableJson(std::uint8_t selector, const std::vector<LayoutField>& fields) {
  return {{"selector", selector},
          {"structure", kStructureNames[selector]},
          {"rows", fields.size()},
          {"size", StructureSize(fields)}};
}

void PrintTableHeader(std::ostream& out, std::uint8_t selector,
                      const std::vector<LayoutField>& fields) {
  // The widening to unsigned matters: a std::uint8_t streams as a character, so selector 1 would
  // print as a control code.
  out << "table " << unsigned{selector} << " (" << kStructureNames[selector] << "): "
      << fields.size() << " rows, " << StructureSize(fields) << " bytes\n";
}

// Text goes out table by table as each is read. JSON is collected first and written once, so a
// read that throws midway leaves no partial document.
void PrintSummary(bool json, std::ostream& out) {
  nlohmann::ordered_json tables = nlohmann::ordered_json::array();
  for (std::uint8_t selector = 0; selector < kSelectors; ++selector) {
    const std::vector<LayoutField> fields = ReadSetupLayoutTable(selector);
    if (json) {
      tables.push_back(TableJson(selector, fields));
    } else {
      PrintTableHeader(out, selector, fields);
    }
  }
  if (json) out << nlohmann::ordered_json{{"tables", tables}}.dump(2) << "\n";
}

void PrintTable(std::uint8_t selector, const std::vector<LayoutField>& fields, bool json,
                std::ostream& out) {
  if (json) {
    nlohmann::ordered_json table = TableJson(selector, fields);
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const LayoutField& field : fields) rows.push_back(FieldJson(field));
    // Added last so that the ordered object shows the rows after the table's summary keys.
    table["fields"] = std::move(rows);
    out << table.dump(2) << "\n";
    return;
  }
  PrintTableHeader(out, selector, fields);
  // A width applies to the next item only, hence the repeated setw. A name over 48 characters is
  // not cut; it pushes its row's numbers to the right.
  out << std::left << std::setw(48) << "NAME" << std::right << std::setw(8) << "OFFSET"
      << std::setw(6) << "SIZE" << "\n";
  for (const LayoutField& field : fields) {
    out << std::left << std::setw(48) << field.Name << std::right << std::setw(8) << field.Offset
        << std::setw(6) << field.Size << "\n";
  }
}

}  // namespace

int RunLayoutCommand(const std::vector<std::string>& operands, bool json, std::ostream& out,
                     std::ostream& err) {
  if (operands.size() > 2) {
    throw ToolError(kExitUsage, "layout takes at most SELECTOR and FIELD");
  }
  if (operands.empty()) {
    PrintSummary(json, out);
    return 0;
  }
  const std::uint8_t selector = SelectorArgument(operands[0]);
  const std::vector<LayoutField> fields = ReadSetupLayoutTable(selector);
  if (operands.size() == 1) {
    PrintTable(selector, fields, json, out);
    return 0;
  }

  const std::string& name = operands[1];
  // The match is exact and case-sensitive, and the first row of that name wins.
  for (const LayoutField& field : fields) {
    if (field.Name != name) continue;
    if (json) {
      nlohmann::ordered_json found = {{"selector", selector}};
      // Merges name, offset and size in behind the selector, giving one flat object.
      found.update(FieldJson(field));
      out << found.dump(2) << "\n";
    } else {
      out << field.Name << ": offset " << field.Offset << ", size " << field.Size << "\n";
    }
    return 0;
  }
  err << "nvramctl: no field '" << name << "' in table " << unsigned{selector} << " ("
      << kStructureNames[selector] << ")\n";
  return kExitFailure;
}

}  // namespace nvramctl
