/*
 * Converts between text, the system clock, calendar fields and the byte layout of an EFI_TIME.
 * Parsing is strict: it checks the length and separators first, then the digits, then the ranges,
 * and yields nothing at the first failure. The layout step checks nothing and writes the fields as
 * they are.
 */
#include "efi_time_text.h"

#include <charconv>
#include <chrono>

namespace nvramctl {

namespace {

// The number in text[at, at + digits), digits only.
std::optional<unsigned> Digits(std::string_view text, std::size_t at, std::size_t digits) {
  unsigned value = 0;
  const char* first = text.data() + at;
  const char* last = first + digits;
  // Checked up front because from_chars stops quietly at the first non-digit: "1a" would otherwise
  // give 1.
  for (const char* c = first; c != last; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
  }
  std::from_chars(first, last, value);
  return value;
}

}  // namespace

std::optional<EfiTime> ParseEfiTime(std::string_view text) {
  constexpr std::string_view kShape = "YYYY-MM-DD HH:MM:SS";
  // The exact length also keeps the fixed offsets used below inside the text.
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool separator = kShape[i] == '-' || kShape[i] == ' ' || kShape[i] == ':';
    if (separator && text[i] != kShape[i]) return std::nullopt;
  }
  const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  const auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)),
                                         std::chrono::month(*month), std::chrono::day(*day)};
  // Four digits already cap the year at 9999. The date check knows month lengths and leap years,
  // so 2023-02-29 is refused and 2024-02-29 passes.
  if (*year < 1900 || !date.ok() || *hour > 23 || *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  return EfiTime{static_cast<std::uint16_t>(*year), static_cast<std::uint8_t>(*month),
                 static_cast<std::uint8_t>(*day),  static_cast<std::uint8_t>(*hour),
                 static_cast<std::uint8_t>(*minute), static_cast<std::uint8_t>(*second)};
}

EfiTime CurrentEfiTime() {
  using namespace std::chrono;
  const sys_seconds now = floor<seconds>(system_clock::now());
  // Splits the time at UTC midnight: the whole days give the date, and the remainder gives the
  // time of day.
  const sys_days today = floor<days>(now);
  const year_month_day date{today};
  const hh_mm_ss<seconds> time{now - today};
  return EfiTime{static_cast<std::uint16_t>(static_cast<int>(date.year())),
                 static_cast<std::uint8_t>(static_cast<unsigned>(date.month())),
                 static_cast<std::uint8_t>(static_cast<unsigned>(date.day())),
                 static_cast<std::uint8_t>(time.hours().count()),
                 static_cast<std::uint8_t>(time.minutes().count()),
                 static_cast<std::uint8_t>(time.seconds().count())};
}

EfiTimeBytes EfiTimeLayout(const EfiTime& time) {
  // The low byte of the year goes first: 2024 is 0x07E8, stored as E8 07. Elements not listed here
  // are zero.
  return EfiTimeBytes{static_cast<std::uint8_t>(time.Year),
                      static_cast<std::uint8_t>(time.Year >> 8),
                      time.Month,
                      time.Day,
                      time.Hour,
                      time.Minute,
                      time.Second};
}

}  // namespace nvramctl
