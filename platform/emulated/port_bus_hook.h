// Where a host build of the driver sends its port accesses. The host's port bus
// installs itself here; with nothing installed, reads return 0xFF (a floating
// bus) and writes are dropped.
#pragma once

#include "uefi/efi_types.h"

struct EmulatedPortBus {
  void* Context;
  UINT8 (*Read)(void* context, UINT16 port);
  void (*Write)(void* context, UINT16 port, UINT8 value);
};

extern EmulatedPortBus gEmulatedPortBus;
