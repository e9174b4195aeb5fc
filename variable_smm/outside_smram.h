// Whether memory that start-up learns about from outside SMRAM (the HOB list,
// the mailbox, the non-SMM driver's state) may be read or written: the
// platform's CommBufferCheckProtocol must confirm that the range lies wholly
// outside SMRAM. Without the protocol nothing can be confirmed, and every such
// range is refused.
#pragma once

#include "platform/comm_buffer_check.h"
#include "platform/platform_state.h"

inline bool LiesOutsideSmram(UINT64 address, UINT64 size) {
  return CheckCommBuffer(reinterpret_cast<const void*>(static_cast<UINTN>(address)),
                         static_cast<UINTN>(size)) == EFI_SUCCESS;
}

// False on a platform without the protocol: there, start-up does not look at
// outside memory at all rather than fail at the first range it cannot confirm.
inline bool CanConfirmOutsideSmram() { return gPlatform.CommBufferCheck != nullptr; }
