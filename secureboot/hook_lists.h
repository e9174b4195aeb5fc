// The list the secure boot key management consults before it lets setup
// change keys without signatures. Its members are defined with the driver
// (variable_smm/hook_lists.cpp), so the secure boot code names no policy.
#pragma once

#include "uefi/efi_types.h"

// True when the member grants setup access.
using SetupAccessCheck = BOOLEAN (*)();

// Null-terminated; true as soon as one member returns true.
extern const SetupAccessCheck SetupAccessCheckList[];
