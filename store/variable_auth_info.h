// What the record writers carry of an authenticated variable, and how it is
// read back from the variable's records.
#pragma once

#include "store/variable_store.h"

inline constexpr UINT32 VARIABLE_AUTH_ATTRIBUTES = 0x30;  // the two authenticated-write bits
inline constexpr UINT32 AUTH_STAMP_SIZE = 8;
inline constexpr UINT32 AUTH_DIGEST_SIZE = 32;

// What a writer needs to know of an existing authenticated variable.
struct VariableAuthInfo {
  UINT8 Attributes;  // EFI_VARIABLE_NON_VOLATILE and the authenticated-write bits 0x30
  UINT8 AuthStamp[AUTH_STAMP_SIZE];
  UINT8 AuthDigest[AUTH_DIGEST_SIZE];
};
static_assert(sizeof(VariableAuthInfo) == 41);

// Fills a zeroed VariableAuthInfo from the variable's records.
void GetVariableAuthInfo(NvarRecord* head, const VariableStore* store, VariableAuthInfo* info);
