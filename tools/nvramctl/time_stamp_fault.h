// Why the TimeStamp in front of a time-based payload cannot be a time as the
// driver reads it, for the line that reports the driver's refusal.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace nvramctl {

// "Month is 0 (1-12)" for the first calendar field of the payload's EFI_TIME
// out of the range the driver takes; nullopt when every field is in range,
// when the date is all zero (time 0, which a write may carry) or when the
// payload is too short to hold a TimeStamp.
std::optional<std::string> TimeStampFault(std::span<const std::uint8_t> payload);

}  // namespace nvramctl
