/*
 * Models the chip as a small state machine driven by port handlers that AttachTo registers on the
 * bus. Index writes change the mode or select a register, and data accesses then go through
 * Register or SetRegister for the selected device. The handlers log to accesses_ along the way.
 */
#include "host/smm/super_io_device.h"

namespace host {

namespace {

constexpr UINT8 kEnterKey = 0x87;
constexpr UINT8 kExitKey = 0xAA;

}  // namespace

void SuperIoDevice::AttachTo(PortBus& bus) {
  bus.Claim(
      kSuperIoIndexPort,
      [this](UINT16 port) {
        const UINT8 value = configuration_ ? index_ : UINT8{0xFF};
        accesses_.push_back({port, PortDirection::Read, value});
        return value;
      },
      [this](UINT16 port, UINT8 value) {
        accesses_.push_back({port, PortDirection::Write, value});
        WriteIndex(value);
      });
  bus.Claim(
      kSuperIoDataPort,
      [this](UINT16 port) {
        const UINT8 value = ReadData();
        accesses_.push_back({port, PortDirection::Read, value});
        return value;
      },
      [this](UINT16 port, UINT8 value) {
        accesses_.push_back({port, PortDirection::Write, value});
        WriteData(value);
      });
  bus.Claim(
      kIoDelayPort,
      [this](UINT16 port) {
        accesses_.push_back({port, PortDirection::Read, 0xFF});
        return UINT8{0xFF};
      },
      [this](UINT16 port, UINT8 value) {
        accesses_.push_back({port, PortDirection::Write, value});
      });
}

// A device never written to reads as 0 and gets no entry in devices_.
UINT8 SuperIoDevice::Register(UINT8 device, UINT8 reg) const {
  if (reg == kDeviceSelect) return device_;
  if (reg < kFirstDeviceRegister) return chip_[reg];
  auto it = devices_.find(device);
  return it == devices_.end() ? UINT8{0} : it->second[reg];
}

// Works in either mode. For the device select register the `device` argument is ignored.
void SuperIoDevice::SetRegister(UINT8 device, UINT8 reg, UINT8 value) {
  if (reg == kDeviceSelect) {
    device_ = value;
    return;
  }
  Cell(device, reg) = value;
}

UINT8& SuperIoDevice::Cell(UINT8 device, UINT8 reg) {
  if (reg < kFirstDeviceRegister) return chip_[reg];
  // Creates the device's registers, zeroed, on first use.
  return devices_.try_emplace(device).first->second[reg];
}

void SuperIoDevice::WriteIndex(UINT8 value) {
  if (!configuration_) {
    // The first 0x87 sets enterKeySeen_, the second enters the mode. Any other value in between
    // clears the flag, so 0x87, 0x01, 0x87 leaves the chip waiting for one more.
    configuration_ = enterKeySeen_ && value == kEnterKey;
    enterKeySeen_ = !configuration_ && value == kEnterKey;
    return;
  }
  // Tested before the index is stored, so register 0xAA cannot be selected through the port.
  if (value == kExitKey) {
    configuration_ = false;
    enterKeySeen_ = false;
    return;
  }
  index_ = value;
}

UINT8 SuperIoDevice::ReadData() {
  if (!configuration_) return 0xFF;
  return Register(device_, index_);
}

void SuperIoDevice::WriteData(UINT8 value) {
  if (configuration_) SetRegister(device_, index_, value);
}

}  // namespace host
