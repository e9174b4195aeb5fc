// The emulated I/O port bus behind the driver's IoRead8/IoWrite8. Devices claim
// ports with read and write callbacks; a read of an unclaimed port returns 0xFF
// (a floating bus) and a write to one is dropped. Every access is logged, in
// order, unless logging is switched off.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "platform/emulated/port_bus_hook.h"

namespace host {

enum class PortDirection { Read, Write };

struct PortAccess {
  UINT16 Port;
  PortDirection Direction;
  UINT8 Value;  // the byte read or written
  bool operator==(const PortAccess&) const = default;
};

class PortBus {
 public:
  using ReadFn = std::function<UINT8(UINT16 port)>;
  using WriteFn = std::function<void(UINT16 port, UINT8 value)>;

  PortBus() = default;
  PortBus(const PortBus&) = delete;
  PortBus& operator=(const PortBus&) = delete;

  // Throws std::logic_error when the port is already claimed. Either callback
  // may be empty: reads then return 0xFF, writes are dropped.
  void Claim(UINT16 port, ReadFn read, WriteFn write);
  void Release(UINT16 port);
  bool IsClaimed(UINT16 port) const { return devices_.contains(port); }

  UINT8 Read(UINT16 port);
  void Write(UINT16 port, UINT8 value);

  // What gEmulatedPortBus must hold for the driver's accesses to reach this bus.
  EmulatedPortBus Hook();

  const std::vector<PortAccess>& Log() const { return log_; }
  std::vector<PortAccess> LogFor(UINT16 port) const;
  void ClearLog() { log_.clear(); }
  void SetLogging(bool on) { logging_ = on; }

 private:
  struct Device {
    ReadFn Read;
    WriteFn Write;
  };

  std::map<UINT16, Device> devices_;
  std::vector<PortAccess> log_;
  bool logging_ = true;
};

}  // namespace host
