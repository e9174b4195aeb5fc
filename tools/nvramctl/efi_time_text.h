// The TimeStamp of a time-based authenticated write: an EFI_TIME from
// "YYYY-MM-DD HH:MM:SS" (UTC), or from the clock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nvramctl {

// The calendar fields; the rest of an EFI_TIME (Pad1, Nanosecond, TimeZone,
// Daylight, Pad2) is always 0, as a time-based write requires.
struct EfiTime {
  std::uint16_t Year = 0;
  std::uint8_t Month = 0;
  std::uint8_t Day = 0;
  std::uint8_t Hour = 0;
  std::uint8_t Minute = 0;
  std::uint8_t Second = 0;
};

inline constexpr std::size_t kEfiTimeSize = 16;
using EfiTimeBytes = std::array<std::uint8_t, kEfiTimeSize>;

// "YYYY-MM-DD HH:MM:SS" exactly, a real date of years 1900-9999 and a time up
// to 23:59:59; nullopt otherwise.
std::optional<EfiTime> ParseEfiTime(std::string_view text);

// The clock's present time in UTC.
EfiTime CurrentEfiTime();

// Year (u16, little-endian), Month, Day, Hour, Minute, Second, then ten zero bytes.
EfiTimeBytes EfiTimeLayout(const EfiTime& time);

}  // namespace nvramctl
