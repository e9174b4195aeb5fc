/*
 * Connects four ports to one byte array through two separate index latches, so each data port uses
 * the index last written to its own pair.
 */
#include "host/smm/cmos_device.h"

namespace host {

void CmosDevice::AttachTo(PortBus& bus) {
  bus.Claim(kCmosIndexPort, [this](UINT16) { return standardIndex_; },
            [this](UINT16, UINT8 value) { standardIndex_ = value; });
  // The mask drops bit 7: index 0x8F reaches byte 0x0F.
  bus.Claim(kCmosDataPort, [this](UINT16) { return bytes_[standardIndex_ & 0x7F]; },
            [this](UINT16, UINT8 value) { bytes_[standardIndex_ & 0x7F] = value; });
  bus.Claim(kCmosExtendedIndexPort, [this](UINT16) { return extendedIndex_; },
            [this](UINT16, UINT8 value) { extendedIndex_ = value; });
  bus.Claim(kCmosExtendedDataPort, [this](UINT16) { return bytes_[extendedIndex_]; },
            [this](UINT16, UINT8 value) { bytes_[extendedIndex_] = value; });
}

}  // namespace host
