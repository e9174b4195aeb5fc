// Battery-backed CMOS of a PC chipset, 256 bytes behind two index/data pairs:
// ports 0x70/0x71 reach the standard bank (bytes 0x00-0x7F; bit 7 of the index
// byte is the NMI mask, latched but not part of the index), ports 0x72/0x73
// reach all 256 bytes with an 8-bit index. No real-time clock behaviour: every
// byte is plain storage. A read of an index port returns the last index written.
#pragma once

#include <array>

#include "host/smm/port_bus.h"

namespace host {

inline constexpr UINT16 kCmosIndexPort = 0x70;
inline constexpr UINT16 kCmosDataPort = 0x71;
inline constexpr UINT16 kCmosExtendedIndexPort = 0x72;
inline constexpr UINT16 kCmosExtendedDataPort = 0x73;

class CmosDevice {
 public:
  using Contents = std::array<UINT8, 256>;

  explicit CmosDevice(const Contents& initial = {}) : bytes_(initial) {}

  // Claims the four ports on `bus`; the device must outlive the claim.
  void AttachTo(PortBus& bus);

  UINT8 Byte(UINT8 index) const { return bytes_[index]; }
  void SetByte(UINT8 index, UINT8 value) { bytes_[index] = value; }
  const Contents& Bytes() const { return bytes_; }  // what survives a reboot
  bool NmiMasked() const { return (standardIndex_ & 0x80) != 0; }

 private:
  Contents bytes_;
  UINT8 standardIndex_ = 0;
  UINT8 extendedIndex_ = 0;
};

}  // namespace host
