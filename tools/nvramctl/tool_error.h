// Failures the tool reports on stderr, with the exit status each one ends in.
#pragma once

#include <stdexcept>
#include <string>

#include "uefi/efi_status.h"

namespace nvramctl {

inline constexpr int kExitFailure = 1;  // a file, image, or variable that cannot be had
inline constexpr int kExitUsage = 2;    // a malformed argument

class ToolError : public std::runtime_error {
 public:
  ToolError(int exitCode, const std::string& message)
      : std::runtime_error(message), exitCode_(exitCode) {}
  int ExitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

// A read service answered with an error status.
class StatusError : public ToolError {
 public:
  StatusError(const std::string& subject, EFI_STATUS status);
  EFI_STATUS Status() const { return status_; }

 private:
  EFI_STATUS status_;
};

// The UEFI name of `status`, or its value in hex when UEFI names none.
std::string StatusName(EFI_STATUS status);

// What to tell the user of an exception that is no ToolError: never the C++
// library's own text, which speaks of its internals rather than of the input.
std::string UnexpectedFailureText(const std::exception& failure);

}  // namespace nvramctl
