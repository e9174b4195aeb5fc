// The read of a variable that switches a vendor policy on or off.
#pragma once

#include "uefi/efi_guid.h"

// Reads (name, guid) through the core lookup, so that no GetVariable hook can
// answer for it, into `buffer` of `capacity` bytes. TRUE only when the read
// succeeds and gave at least `needed` bytes: a policy then uses no byte that
// was not read from the variable. A value longer than `capacity` fails the
// read. `attributes` may be null.
bool ReadControlVariable(const CHAR16* name, const EFI_GUID* guid, UINT8* buffer, UINTN capacity,
                         UINTN needed, UINT32* attributes);
