/*
 * Forwards port accesses to the installed bus with its context, testing the read and write hooks
 * separately for null.
 */
#include "platform/emulated/port_bus_hook.h"
#include "platform/port_io.h"

constinit EmulatedPortBus gEmulatedPortBus{};

UINT8 IoRead8(UINT16 port) {
  if (gEmulatedPortBus.Read == nullptr) return 0xFF;
  return gEmulatedPortBus.Read(gEmulatedPortBus.Context, port);
}

void IoWrite8(UINT16 port, UINT8 value) {
  if (gEmulatedPortBus.Write != nullptr) gEmulatedPortBus.Write(gEmulatedPortBus.Context, port, value);
}
