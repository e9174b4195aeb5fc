/*
 * Turns recorded violations into text for test output. DescribeViolations builds its list from
 * DescribeViolation, which takes the names from FlashViolationKindName and FlashOperationName.
 */
#include "host/flash/flash_violation.h"

#include <cstdio>

namespace host {

const char* FlashViolationKindName(FlashViolationKind kind) {
  switch (kind) {
    case FlashViolationKind::ProgramSetsBits: return "ProgramSetsBits";
    case FlashViolationKind::WriteWhileLocked: return "WriteWhileLocked";
    case FlashViolationKind::EraseWhileLocked: return "EraseWhileLocked";
    case FlashViolationKind::OutOfRange: return "OutOfRange";
    case FlashViolationKind::NullBuffer: return "NullBuffer";
  }
  return "?";
}

std::string DescribeViolation(const FlashViolation& violation) {
  // The longest names with two 16-digit numbers stay well under 160 characters, and snprintf would
  // cut a longer line and still terminate it.
  char line[160];
  if (violation.Kind == FlashViolationKind::ProgramSetsBits) {
    std::snprintf(line, sizeof line, "%s in %s at 0x%llx: 0x%02x -> 0x%02x",
                  FlashViolationKindName(violation.Kind), FlashOperationName(violation.Operation),
                  static_cast<unsigned long long>(violation.Address), violation.OldByte,
                  violation.NewByte);
  } else {
    // Erasing one block outside the window gives "EraseWhileLocked in Erase at 0xff000000, 0x1000
    // bytes".
    std::snprintf(line, sizeof line, "%s in %s at 0x%llx, 0x%llx bytes",
                  FlashViolationKindName(violation.Kind), FlashOperationName(violation.Operation),
                  static_cast<unsigned long long>(violation.Address),
                  static_cast<unsigned long long>(violation.Size));
  }
  return line;
}

std::string DescribeViolations(const std::vector<FlashViolation>& violations, std::size_t limit) {
  std::string text;
  for (std::size_t i = 0; i < violations.size() && i < limit; ++i) {
    text += DescribeViolation(violations[i]);
    text += '\n';
  }
  // 25 violations with a limit of 20 end in "... and 5 more"; exactly 20 get no such line. The
  // test also keeps the unsigned subtraction from wrapping.
  if (violations.size() > limit) {
    text += "... and " + std::to_string(violations.size() - limit) + " more\n";
  }
  return text;
}

}  // namespace host
