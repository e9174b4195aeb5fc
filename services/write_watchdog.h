// The watchdog that guards a SetVariable's flash work: a timer in logical
// device 8 of the Super I/O chip at index port 0x2E / data port 0x2F, armed
// before the pre-hooks and the store work and disarmed after the post-hooks.
#pragma once

#include "uefi/efi_types.h"

inline constexpr UINT16 SUPER_IO_INDEX_PORT = 0x2E;
inline constexpr UINT16 SUPER_IO_DATA_PORT = 0x2F;
inline constexpr UINT16 IO_DELAY_PORT = 0xED;

// Probes for configuration mode, enters it, enables the watchdog's routing,
// activates logical device 8 and loads the count 0x0F; leaves configuration
// mode again only if the chip was not in it before.
void ArmWriteWatchdog();

// Waits on the delay port, then stops the count and deactivates device 8;
// configuration mode is handled as in ArmWriteWatchdog.
void DisarmWriteWatchdog();
