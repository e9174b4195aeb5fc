#include "efivarfs_errno.h"

#include <cerrno>

namespace nvramctl {

namespace {

struct StatusErrno {
  EFI_STATUS Status;
  int Errno;
};
// The kernel's mapping of a firmware status to an errno (efi_status_to_err),
// from which efivarfs takes the errno of a refused write, a failed read and a
// failed size check; a status it does not name (EFI_UNSUPPORTED,
// EFI_BUFFER_TOO_SMALL, ...) gives EINVAL. Where an operation answers
// otherwise, the operation decides: an unlink the driver refuses gives
// EINVAL whatever the status, a write answered EFI_NOT_FOUND gives EIO, a
// read of a variable not there reads as end of file.
constexpr StatusErrno kStatusErrnos[] = {
    {EFI_INVALID_PARAMETER, EINVAL},   // a malformed request, or a rule of the phase
    {EFI_OUT_OF_RESOURCES, ENOSPC},    // no room in the store, even after a reclaim
    {EFI_DEVICE_ERROR, EIO},           // the flash failed
    {EFI_WRITE_PROTECTED, EROFS},      // a read-only or locked variable
    {EFI_SECURITY_VIOLATION, EACCES},  // an authenticated write that does not verify
    {EFI_NOT_FOUND, ENOENT},           // no such variable
    {EFI_ABORTED, EINTR},              // the call did not complete
};

}  // namespace

int ErrnoOfStatus(EFI_STATUS status) {
  for (const StatusErrno& entry : kStatusErrnos) {
    if (entry.Status == status) return entry.Errno;
  }
  return EINVAL;
}

}  // namespace nvramctl
