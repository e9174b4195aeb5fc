// Hook lists and slots run by the variable services. Each list is a constant
// array of functions ended by a null entry, each slot a constant function
// pointer; the members are defined with the driver (variable_smm/hook_lists.cpp),
// so the services compile without knowing any policy.
#pragma once

#include "store/variable_auth_info.h"
#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

// EFI_UNSUPPORTED from a member means it does not handle the request.
using GetVariableHook = EFI_STATUS (*)(CHAR16* VariableName, EFI_GUID* VendorGuid,
                                       UINT32* Attributes, UINTN* DataSize, void* Data);
using GetNextVariableNameHook = EFI_STATUS (*)(UINTN* VariableNameSize, CHAR16* VariableName,
                                               EFI_GUID* VendorGuid);

// Before and after SetVariable's store work. A pre-hook that wants the normal
// write as well calls SetVariableCore itself; a post-hook also sees the result.
using SetVariablePreHook = EFI_STATUS (*)(CHAR16* VariableName, EFI_GUID* VendorGuid,
                                          UINT32 Attributes, UINTN DataSize, void* Data);
using SetVariablePostHook = EFI_STATUS (*)(CHAR16* VariableName, EFI_GUID* VendorGuid,
                                           UINT32 Attributes, UINTN DataSize, void* Data,
                                           EFI_STATUS WriteStatus);

extern const GetVariableHook GetVariableHooks[];
extern const GetNextVariableNameHook GetNextVariableNameHooks[];
extern const SetVariablePreHook SetVariablePreHooks[];
extern const SetVariablePostHook SetVariablePostHooks[];

// The authentication step of SetVariableCore: checks a write of (name, guid)
// against the variable's authentication and may move *data and *dataSize past
// an authentication descriptor, compact the payload in place and update
// *authInfo. Its arguments and statuses are those of AuthenticateWrite
// (secureboot/authenticate_write.h), the member of AuthenticateWriteHook.
using WriteAuthenticator = EFI_STATUS (*)(const CHAR16* name, const EFI_GUID* guid,
                                          const UINT32* attributes, void** data,
                                          UINTN* dataSize, const void* existingData,
                                          UINTN existingSize, VariableAuthInfo* authInfo);

extern const WriteAuthenticator AuthenticateWriteHook;
