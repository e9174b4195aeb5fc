// The UEFI rules for well-known variables: the attributes that the variables
// under EFI_GLOBAL_VARIABLE and EFI_IMAGE_SECURITY_DATABASE_GUID must be
// written with, and the names of hardware error records. SetVariable applies
// them to writes (never to deletes).
#pragma once

#include "uefi/efi_guid.h"

// `attributes` is the caller's with EFI_VARIABLE_APPEND_WRITE removed; names
// compare exactly (case-sensitive) and attributes must equal the row's.
// A table row of this name and attributes, else the first pattern row of the
// name's length, prefix and attributes, whose "****" the name fills with
// hexadecimal digits.
bool GlobalVariableRuleAccepts(const CHAR16* name, UINT32 attributes);
// A row of ImageSecurityVariableTable with this name and attributes.
bool ImageSecurityRuleAccepts(const CHAR16* name, UINT32 attributes);
// "HwErrRec" and four hexadecimal digits, under EFI_HARDWARE_ERROR_VARIABLE_GUID.
bool HardwareErrorRecordRuleAccepts(const CHAR16* name, const EFI_GUID* guid);

// The rule that applies to a write of (name, guid): the global-variable or the
// image-security rule by GUID, the hardware-error-record rule for any other GUID
// when `attributes` has EFI_VARIABLE_HARDWARE_ERROR_RECORD; anything else passes.
bool VariableRulesAccept(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes);
