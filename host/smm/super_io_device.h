// A Super I/O chip behind index port 0x2E and data port 0x2F, and the I/O
// delay port 0xED, as the driver's write watchdog reaches them.
//
// Configuration mode is entered by writing 0x87 twice in a row to the index
// port and left by writing 0xAA to it. Outside it the chip does not answer:
// the data port reads 0xFF and drops writes. Inside it, a write to the index
// port selects a register; register 0x07 selects the logical device, registers
// below 0x30 are the chip's own and those from 0x30 up belong to the selected
// device. All registers start at 0. Writes to the delay port have no effect.
// Every access to the three ports is recorded in order, whatever the mode.
#pragma once

#include <array>
#include <map>
#include <vector>

#include "host/smm/port_bus.h"

namespace host {

inline constexpr UINT16 kSuperIoIndexPort = 0x2E;
inline constexpr UINT16 kSuperIoDataPort = 0x2F;
inline constexpr UINT16 kIoDelayPort = 0xED;

class SuperIoDevice {
 public:
  SuperIoDevice() = default;
  SuperIoDevice(const SuperIoDevice&) = delete;
  SuperIoDevice& operator=(const SuperIoDevice&) = delete;

  // Claims the three ports on `bus`; the device must outlive the claim.
  void AttachTo(PortBus& bus);

  bool InConfiguration() const { return configuration_; }
  // As if firmware had left the chip in (or out of) configuration mode.
  void SetConfiguration(bool on) { configuration_ = on; }

  UINT8 SelectedDevice() const { return device_; }
  UINT8 Register(UINT8 device, UINT8 reg) const;
  void SetRegister(UINT8 device, UINT8 reg, UINT8 value);

  const std::vector<PortAccess>& Accesses() const { return accesses_; }
  void ClearAccesses() { accesses_.clear(); }

 private:
  static constexpr UINT8 kDeviceSelect = 0x07;
  static constexpr UINT8 kFirstDeviceRegister = 0x30;

  UINT8& Cell(UINT8 device, UINT8 reg);
  void WriteIndex(UINT8 value);
  UINT8 ReadData();
  void WriteData(UINT8 value);

  bool configuration_ = false;
  bool enterKeySeen_ = false;  // one 0x87 of the entry sequence has been written
  UINT8 index_ = 0;
  UINT8 device_ = 0;
  std::array<UINT8, kFirstDeviceRegister> chip_{};
  std::map<UINT8, std::array<UINT8, 256>> devices_;
  std::vector<PortAccess> accesses_;
};

}  // namespace host
