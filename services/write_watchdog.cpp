// The Super I/O watchdog around a flash write. The chip's registers are reached
// by writing a register number to the index port and then reading or writing
// the data port; register 0x07 selects the logical device that registers from
// 0x30 up belong to.
#include "services/write_watchdog.h"

#include "platform/port_io.h"

namespace {

constexpr UINT8 kLogicalDeviceRegister = 0x07;
constexpr UINT8 kEnterConfiguration = 0x87;  // written twice
constexpr UINT8 kExitConfiguration = 0xAA;
constexpr UINT8 kFloatingBus = 0xFF;  // what a chip outside configuration mode answers

constexpr UINT8 kWatchdogDevice = 0x08;
constexpr UINT8 kRoutingDevice = 0x0B;
constexpr UINT8 kPinDevice = 0x0D;
constexpr UINT8 kActivateRegister = 0x30;
constexpr UINT8 kControlRegister = 0xF5;
constexpr UINT8 kCountRegister = 0xF6;
constexpr UINT8 kStatusRegister = 0xF7;
constexpr UINT8 kWatchdogCount = 0x0F;

void Select(UINT8 device, UINT8 reg) {
  IoWrite8(SUPER_IO_INDEX_PORT, kLogicalDeviceRegister);
  IoWrite8(SUPER_IO_DATA_PORT, device);
  IoWrite8(SUPER_IO_INDEX_PORT, reg);
}

void SetBits(UINT8 device, UINT8 reg, UINT8 bits) {
  Select(device, reg);
  IoWrite8(SUPER_IO_DATA_PORT, static_cast<UINT8>(IoRead8(SUPER_IO_DATA_PORT) | bits));
}

void ClearBits(UINT8 device, UINT8 reg, UINT8 bits) {
  Select(device, reg);
  IoWrite8(SUPER_IO_DATA_PORT, static_cast<UINT8>(IoRead8(SUPER_IO_DATA_PORT) & ~bits));
}

void Load(UINT8 device, UINT8 reg, UINT8 value, bool readFirst) {
  Select(device, reg);
  if (readFirst)
    (void)IoRead8(SUPER_IO_DATA_PORT);  // the chip wants the read; its value is of no use
  IoWrite8(SUPER_IO_DATA_PORT, value);
}

// True when the chip was outside configuration mode, which is then entered.
bool EnterConfiguration() {
  IoWrite8(SUPER_IO_INDEX_PORT, kLogicalDeviceRegister);
  IoWrite8(SUPER_IO_DATA_PORT, kRoutingDevice);
  IoWrite8(SUPER_IO_INDEX_PORT, kLogicalDeviceRegister);
  const bool wasOutside = IoRead8(SUPER_IO_DATA_PORT) == kFloatingBus;
  IoWrite8(SUPER_IO_INDEX_PORT, kEnterConfiguration);
  IoWrite8(SUPER_IO_INDEX_PORT, kEnterConfiguration);
  return wasOutside;
}

void RestoreConfiguration(bool wasOutside) {
  if (wasOutside) IoWrite8(SUPER_IO_INDEX_PORT, kExitConfiguration);
}

}  // namespace

void ArmWriteWatchdog() {
  const bool wasOutside = EnterConfiguration();
  SetBits(kRoutingDevice, 0xE6, 0x40);
  SetBits(kPinDevice, 0xF0, 0x80);
  SetBits(kWatchdogDevice, kActivateRegister, 0x01);
  ClearBits(kWatchdogDevice, kControlRegister, 0x02);
  Load(kWatchdogDevice, kCountRegister, 0x00, true);
  ClearBits(kWatchdogDevice, kStatusRegister, 0x10);
  ClearBits(kWatchdogDevice, kControlRegister, 0x08);
  Load(kWatchdogDevice, kCountRegister, kWatchdogCount, true);
  RestoreConfiguration(wasOutside);
}

void DisarmWriteWatchdog() {
  // Time for the chip to settle after the flash work.
  static constexpr UINT8 kDelayBytes[] = {0x55, 0xAA, 0x55, 0xAA};
  for (int round = 0; round < 5; ++round) {
    for (UINT8 byte : kDelayBytes) IoWrite8(IO_DELAY_PORT, byte);
  }
  const bool wasOutside = EnterConfiguration();
  ClearBits(kRoutingDevice, 0xE6, 0x40);
  SetBits(kWatchdogDevice, kActivateRegister, 0x01);
  Load(kWatchdogDevice, kCountRegister, 0x00, false);
  ClearBits(kWatchdogDevice, kStatusRegister, 0x10);
  ClearBits(kWatchdogDevice, kActivateRegister, 0x01);
  RestoreConfiguration(wasOutside);
}
