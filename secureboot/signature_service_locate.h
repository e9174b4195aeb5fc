// Finding the signature service, which another module may install after this
// driver has started.
#pragma once

#include "uefi/efi_status.h"

// SmmLocateProtocol into gSecureBoot.SignatureService; when the service is not
// installed yet, a protocol notification locates it once it is.
//   EFI_SUCCESS  located now
//   otherwise    the lookup's status (the notification, if registered, stays)
[[nodiscard]] EFI_STATUS LocateSignatureService();
