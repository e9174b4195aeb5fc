// One-byte port I/O. Firmware builds use the in/out instructions
// (firmware/port_io_x86.cpp); host builds route each access to the emulated port
// bus that the host installs (emulated/port_io_emulated.cpp).
#pragma once

#include "uefi/efi_types.h"

UINT8 IoRead8(UINT16 port);
void IoWrite8(UINT16 port, UINT8 value);
