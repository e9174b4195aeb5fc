#include "time_stamp_fault.h"

#include "base/little_endian.h"
#include "efi_time_text.h"

namespace nvramctl {

namespace {

// The calendar fields of an EFI_TIME and the values a time-based write may
// carry in each (the day is not checked against the month's length).
struct TimeField {
  const char* Name;
  std::size_t Offset;
  std::size_t Width;  // 1, or 2 (little-endian)
  unsigned Lowest;
  unsigned Highest;
};
constexpr TimeField kTimeFields[] = {
    {"Year", 0, 2, 1970, 0xFFFF}, {"Month", 2, 1, 1, 12},  {"Day", 3, 1, 1, 31},
    {"Hour", 4, 1, 0, 23},        {"Minute", 5, 1, 0, 59}, {"Second", 6, 1, 0, 60},
};
constexpr std::size_t kDateBytes = 7;

unsigned FieldValue(std::span<const std::uint8_t> time, const TimeField& field) {
  const std::uint8_t* at = time.data() + field.Offset;
  return field.Width == 2 ? ReadLe16(at) : *at;
}

}  // namespace

std::optional<std::string> TimeStampFault(std::span<const std::uint8_t> payload) {
  if (payload.size() < kEfiTimeSize) return std::nullopt;
  const std::span<const std::uint8_t> date = payload.first(kDateBytes);
  bool allZero = true;
  for (std::uint8_t byte : date) allZero = allZero && byte == 0;
  if (allZero) return std::nullopt;
  for (const TimeField& field : kTimeFields) {
    const unsigned value = FieldValue(date, field);
    if (value < field.Lowest || value > field.Highest) {
      return std::string(field.Name) + " is " + std::to_string(value) + " (" +
             std::to_string(field.Lowest) + "-" + std::to_string(field.Highest) + ")";
    }
  }
  return std::nullopt;
}

}  // namespace nvramctl
