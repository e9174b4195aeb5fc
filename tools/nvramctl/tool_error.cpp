#include "tool_error.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>

#include "uefi/efi_status_names.h"

namespace nvramctl {

namespace {

// What a status means to someone reading a variable out of an image.
struct StatusHint {
  EFI_STATUS Status;
  const char* Hint;
};
constexpr StatusHint kStatusHints[] = {
    {EFI_NOT_FOUND, "no such variable"},
    {EFI_ABORTED, "the variable's data cannot be located"},
    {EFI_INVALID_PARAMETER, "the service refused the arguments"},
};

std::string Describe(const std::string& subject, EFI_STATUS status) {
  std::string message = subject + ": " + StatusName(status);
  // A status without a hint keeps the plain message; EFI_NOT_FOUND gains " (no such variable)".
  for (const StatusHint& hint : kStatusHints) {
    if (hint.Status == status) message += std::string(" (") + hint.Hint + ")";
  }
  return message;
}

}  // namespace

StatusError::StatusError(const std::string& subject, EFI_STATUS status)
    : ToolError(kExitFailure, Describe(subject, status)), status_(status) {}

std::string UnexpectedFailureText(const std::exception& failure) {
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return "out of memory";
  if (const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&failure)) {
    return file->path1().string() + ": " + file->code().message();
  }
  if (const auto* system = dynamic_cast<const std::system_error*>(&failure)) {
    return system->code().message();
  }
  return "internal error: an unexpected exception (a fault of nvramctl, not of its input)";
}

std::string StatusName(EFI_STATUS status) {
  if (const char* name = EfiStatusToString(status)) return name;
  // "0x", 16 digits and the terminator take 19 bytes, so the text is never cut.
  char text[24];
  std::snprintf(text, sizeof(text), "0x%016llX", static_cast<unsigned long long>(status));
  return text;
}

}  // namespace nvramctl
