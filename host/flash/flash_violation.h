// Uses of the flash part that real hardware would punish or that only a driver
// bug produces. The emulation records them and carries on as hardware would;
// a test fails when any is recorded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/flash/flash_operation.h"
#include "uefi/efi_types.h"

namespace host {

enum class FlashViolationKind {
  ProgramSetsBits,    // a Write asked for a 1 where the flash holds 0; the byte became old AND new
  WriteWhileLocked,   // a Write outside an EnableWrites/DisableWrites window (still performed)
  EraseWhileLocked,   // an Erase outside the window (still performed)
  OutOfRange,         // the range leaves the part, or wraps; nothing done, EFI_INVALID_PARAMETER
  NullBuffer,         // Read or Write of one byte or more without a buffer; EFI_INVALID_PARAMETER
};

struct FlashViolation {
  FlashViolationKind Kind;
  FlashOperation Operation;
  UINT64 Address;  // flash address: the byte (ProgramSetsBits) or the start of the call's range
  UINT64 Size;     // 1 for ProgramSetsBits, else the call's size
  UINT8 OldByte;   // ProgramSetsBits only: what the flash held
  UINT8 NewByte;   // ProgramSetsBits only: what the driver asked for

  bool operator==(const FlashViolation&) const = default;
};

const char* FlashViolationKindName(FlashViolationKind kind);

// One line, e.g. "ProgramSetsBits in Write at 0xff000010: 0x0f -> 0xf0".
std::string DescribeViolation(const FlashViolation& violation);

// The first `limit` violations one per line, and how many more there are.
std::string DescribeViolations(const std::vector<FlashViolation>& violations, std::size_t limit = 20);

}  // namespace host
