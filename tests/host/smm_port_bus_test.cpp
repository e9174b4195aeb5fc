// Byte port I/O of the driver (IoRead8/IoWrite8) reaching the emulated port bus
// and its CMOS.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "host/smm/smm_platform.h"
#include "platform/port_io.h"

namespace {

using host::PortAccess;
using host::PortDirection;

// Writing the index to 0x70 must come before the read of 0x71. The index stays selected
// afterwards, so a following IoWrite8(0x71, ...) changes the byte just read.
UINT8 ReadCmos(UINT8 index) {
  IoWrite8(0x70, index);
  return IoRead8(0x71);
}

TEST(PortBus, UnclaimedPortsFloatAndEveryAccessIsLogged) {
  host::SmmPlatform platform;
  EXPECT_EQ(IoRead8(0x2F), 0xFF);
  IoWrite8(0xED, 0x00);
  IoWrite8(0x2E, 0x87);
  const std::vector<PortAccess> expected = {
      {0x2F, PortDirection::Read, 0xFF},
      {0xED, PortDirection::Write, 0x00},
      {0x2E, PortDirection::Write, 0x87},
  };
  EXPECT_EQ(platform.Ports().Log(), expected);
  EXPECT_EQ(platform.Ports().LogFor(0xED).size(), 1u);
}

TEST(PortBus, ClaimedPortsReachTheirDeviceAndCannotBeClaimedTwice) {
  host::SmmPlatform platform;
  std::vector<UINT8> written;
  // The read handler returns a constant and the write handler appends, so the test sees both the
  // value and the order of what reaches the device.
  platform.Ports().Claim(0x2E, [](UINT16) { return UINT8{0x42}; },
                         [&](UINT16, UINT8 value) { written.push_back(value); });
  EXPECT_EQ(IoRead8(0x2E), 0x42);
  IoWrite8(0x2E, 0x55);
  IoWrite8(0x2E, 0xAA);
  EXPECT_EQ(written, (std::vector<UINT8>{0x55, 0xAA}));
  // A second claim throws even with null handlers. Port 0x70 was not claimed here: the platform
  // takes it for its CMOS when it is built.
  EXPECT_THROW(platform.Ports().Claim(0x2E, nullptr, nullptr), std::logic_error);
  EXPECT_THROW(platform.Ports().Claim(0x70, nullptr, nullptr), std::logic_error) << "the CMOS";

  // After the release the port floats again, and the constant 0x42 is no longer returned.
  platform.Ports().Release(0x2E);
  EXPECT_EQ(IoRead8(0x2E), 0xFF);
}

TEST(CmosDevice, TheDriverReadsAndWritesBytesThroughIndexAndData) {
  host::SmmPlatformOptions options;
  options.Cmos[0x78] = 0x5A;
  options.Cmos[0xF0] = 0x0F;
  host::SmmPlatform platform(options);
  host::CmosDevice& cmos = platform.Cmos();

  EXPECT_EQ(ReadCmos(0x78), 0x5A);
  // This relies on ReadCmos having left index 0x78 selected.
  IoWrite8(0x71, 0xA5);
  EXPECT_EQ(cmos.Byte(0x78), 0xA5);

  // Bit 7 of the standard index masks NMI and does not select the upper bank.
  EXPECT_EQ(ReadCmos(0x80 | 0x78), 0xA5);
  EXPECT_TRUE(cmos.NmiMasked());

  // The extended pair reaches all 256 bytes, the lower half being the same bytes.
  IoWrite8(0x72, 0xF0);
  EXPECT_EQ(IoRead8(0x73), 0x0F);
  IoWrite8(0x72, 0x78);
  EXPECT_EQ(IoRead8(0x73), 0xA5);
  IoWrite8(0x73, 0x11);
  EXPECT_EQ(ReadCmos(0x78), 0x11);
  EXPECT_EQ(cmos.Bytes()[0x78], 0x11);

  cmos.SetByte(0x10, 0x77);
  EXPECT_EQ(ReadCmos(0x10), 0x77);
}

TEST(SuperIoDevice, AnswersOnlyInConfigurationMode) {
  host::SmmPlatform platform(host::SmmPlatformOptions{.AttachSuperIo = true});
  host::SuperIoDevice& chip = platform.SuperIo();
  chip.SetRegister(0x08, 0xF6, 0x42);
  // Writes 0x08 through index 0x07 to choose the logical device, then selects register 0xF6 and
  // reads it. Device and index stay selected for later data accesses.
  auto readF6 = [] {
    IoWrite8(0x2E, 0x07);
    IoWrite8(0x2F, 0x08);
    IoWrite8(0x2E, 0xF6);
    return IoRead8(0x2F);
  };
  // The chip is still closed, so the stored 0x42 stays hidden and the data port floats.
  EXPECT_EQ(readF6(), 0xFF);
  IoWrite8(0x2E, 0x87);
  IoWrite8(0x2E, 0x07);  // the two keys must follow each other
  IoWrite8(0x2E, 0x87);
  EXPECT_FALSE(chip.InConfiguration());
  // This key directly follows the previous 0x87, which completes the pair.
  IoWrite8(0x2E, 0x87);
  EXPECT_TRUE(chip.InConfiguration());
  EXPECT_EQ(readF6(), 0x42);
  // Lands in device 0x08, register 0xF6, because readF6 left both selected.
  IoWrite8(0x2F, 0x17);
  EXPECT_EQ(chip.Register(0x08, 0xF6), 0x17);
  EXPECT_EQ(chip.Register(0x09, 0xF6), 0x00) << "registers from 0x30 up belong to one device";
  IoWrite8(0x2E, 0xAA);
  EXPECT_FALSE(chip.InConfiguration());
  IoWrite8(0x2F, 0x99);
  EXPECT_EQ(chip.Register(0x08, 0xF6), 0x17) << "writes outside configuration mode are dropped";
  // The chip's access list also records port 0xED, which is neither its index nor its data port.
  IoWrite8(0xED, 0x55);
  EXPECT_EQ(chip.Accesses().back(), (PortAccess{0xED, PortDirection::Write, 0x55}));
}

TEST(PortBus, AfterThePlatformIsGoneTheDriverSeesAFloatingBus) {
  {
    host::SmmPlatformOptions options;
    options.Cmos[0x78] = 0x01;
    host::SmmPlatform platform(options);
    EXPECT_EQ(ReadCmos(0x78), 0x01);
  }
  // The stored 0x01 differs from 0xFF, so a device surviving its platform would show here.
  EXPECT_EQ(ReadCmos(0x78), 0xFF);
}

}  // namespace
