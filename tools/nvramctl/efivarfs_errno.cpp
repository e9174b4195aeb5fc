/*
 * Looks the status up in a small table and returns at the first match. EFI_SUCCESS has no entry
 * and would also give EINVAL, so callers test for an error first.
 */
#include "efivarfs_errno.h"

#include <cerrno>

namespace nvramctl {

namespace {

struct StatusErrno {
  EFI_STATUS Status;
  int Errno;
};
constexpr StatusErrno kStatusErrnos[] = {
    {EFI_INVALID_PARAMETER, EINVAL}, {EFI_OUT_OF_RESOURCES, ENOSPC},
    {EFI_DEVICE_ERROR, EIO},         {EFI_WRITE_PROTECTED, EROFS},
    {EFI_SECURITY_VIOLATION, EACCES}, {EFI_NOT_FOUND, ENOENT},
    {EFI_ABORTED, EINTR},
};

}  // namespace

int ErrnoOfStatus(EFI_STATUS status) {
  for (const StatusErrno& entry : kStatusErrnos) {
    if (entry.Status == status) return entry.Errno;
  }
  return EINVAL;
}

}  // namespace nvramctl
