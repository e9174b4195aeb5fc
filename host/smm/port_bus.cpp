/*
 * Routes byte-wide port accesses to the callbacks claimed for the port and logs them. Accesses
 * through the hook carry the bus as their context and end in the same Read and Write that host
 * code calls.
 */
#include "host/smm/port_bus.h"

#include <stdexcept>

namespace host {

void PortBus::Claim(UINT16 port, ReadFn read, WriteFn write) {
  if (!devices_.emplace(port, Device{std::move(read), std::move(write)}).second) {
    throw std::logic_error("port claimed twice");
  }
}

void PortBus::Release(UINT16 port) { devices_.erase(port); }

UINT8 PortBus::Read(UINT16 port) {
  UINT8 value = 0xFF;
  auto it = devices_.find(port);
  if (it != devices_.end() && it->second.Read) value = it->second.Read(port);
  // Logged after the callback, because the value is not known before.
  if (logging_) log_.push_back(PortAccess{port, PortDirection::Read, value});
  return value;
}

void PortBus::Write(UINT16 port, UINT8 value) {
  // Logged before the callback, so accesses the callback makes on this bus follow this one in the
  // log.
  if (logging_) log_.push_back(PortAccess{port, PortDirection::Write, value});
  auto it = devices_.find(port);
  if (it != devices_.end() && it->second.Write) it->second.Write(port, value);
}

EmulatedPortBus PortBus::Hook() {
  return EmulatedPortBus{
      this,
      [](void* context, UINT16 port) { return static_cast<PortBus*>(context)->Read(port); },
      [](void* context, UINT16 port, UINT8 value) {
        static_cast<PortBus*>(context)->Write(port, value);
      },
  };
}

std::vector<PortAccess> PortBus::LogFor(UINT16 port) const {
  std::vector<PortAccess> accesses;
  for (const PortAccess& access : log_) {
    if (access.Port == port) accesses.push_back(access);
  }
  return accesses;
}

}  // namespace host
