// The Super I/O watchdog around SetVariable's flash work: the exact port
// accesses of arming and disarming it, and the chip's registers afterwards.
#include <gtest/gtest.h>

#include <vector>

#include "host/smm/smm_platform.h"
#include "services/write_watchdog.h"
#include "tests/services/support/write_machine.h"

namespace nvtest {
namespace {

using host::PortAccess;
using host::PortDirection;
using Trace = std::vector<PortAccess>;

constexpr UINT16 kIndex = 0x2E;
constexpr UINT16 kData = 0x2F;
constexpr UINT16 kDelay = 0xED;

void W(Trace& t, UINT16 port, UINT8 value) { t.push_back({port, PortDirection::Write, value}); }
void R(Trace& t, UINT16 port, UINT8 value) { t.push_back({port, PortDirection::Read, value}); }

// Register 0x07 := device, then the register number.
void Select(Trace& t, UINT8 device, UINT8 reg) {
  W(t, kIndex, 0x07);
  W(t, kData, device);
  W(t, kIndex, reg);
}
void ReadModifyWrite(Trace& t, UINT8 device, UINT8 reg, UINT8 read, UINT8 written) {
  Select(t, device, reg);
  R(t, kData, read);
  W(t, kData, written);
}
// Probe (reads `probe`), then the entry key twice.
void ProbeAndEnter(Trace& t, UINT8 probe) {
  W(t, kIndex, 0x07);
  W(t, kData, 0x0B);
  W(t, kIndex, 0x07);
  R(t, kData, probe);
  W(t, kIndex, 0x87);
  W(t, kIndex, 0x87);
}

class WriteWatchdogTest : public ::testing::Test {
 protected:
  WriteWatchdogTest() : platform_(host::SmmPlatformOptions{.AttachSuperIo = true}) {
    // Values the firmware might have left, so that each bit change shows.
    Chip().SetRegister(0x0B, 0xE6, 0x05);
    Chip().SetRegister(0x0D, 0xF0, 0x01);
    Chip().SetRegister(0x08, 0x30, 0x00);
    Chip().SetRegister(0x08, 0xF5, 0xFF);
    Chip().SetRegister(0x08, 0xF6, 0x33);
    Chip().SetRegister(0x08, 0xF7, 0xFF);
  }
  host::SuperIoDevice& Chip() { return platform_.SuperIo(); }

  host::SmmPlatform platform_;
};

// `probe`: what the chip answers to the probe; 0xFF outside configuration mode.
Trace ArmTrace(UINT8 probe) {
  Trace t;
  ProbeAndEnter(t, probe);
  ReadModifyWrite(t, 0x0B, 0xE6, 0x05, 0x45);
  ReadModifyWrite(t, 0x0D, 0xF0, 0x01, 0x81);
  ReadModifyWrite(t, 0x08, 0x30, 0x00, 0x01);
  ReadModifyWrite(t, 0x08, 0xF5, 0xFF, 0xFD);
  ReadModifyWrite(t, 0x08, 0xF6, 0x33, 0x00);
  ReadModifyWrite(t, 0x08, 0xF7, 0xFF, 0xEF);
  ReadModifyWrite(t, 0x08, 0xF5, 0xFD, 0xF5);
  ReadModifyWrite(t, 0x08, 0xF6, 0x00, 0x0F);
  if (probe == 0xFF) W(t, kIndex, 0xAA);
  return t;
}

TEST_F(WriteWatchdogTest, ArmingFromOutsideConfigurationMode) {
  ArmWriteWatchdog();
  EXPECT_EQ(Chip().Accesses(), ArmTrace(0xFF));
  EXPECT_FALSE(Chip().InConfiguration()) << "left as it was found";
  EXPECT_EQ(Chip().Register(0x0B, 0xE6), 0x45);
  EXPECT_EQ(Chip().Register(0x0D, 0xF0), 0x81);
  EXPECT_EQ(Chip().Register(0x08, 0x30), 0x01);
  EXPECT_EQ(Chip().Register(0x08, 0xF5), 0xF5);
  EXPECT_EQ(Chip().Register(0x08, 0xF6), 0x0F);
  EXPECT_EQ(Chip().Register(0x08, 0xF7), 0xEF);
}

TEST_F(WriteWatchdogTest, ArmingInsideConfigurationModeStaysInIt) {
  Chip().SetConfiguration(true);
  ArmWriteWatchdog();
  // The probe selects device 0x0B and reads register 0x07 back.
  EXPECT_EQ(Chip().Accesses(), ArmTrace(0x0B));
  EXPECT_TRUE(Chip().InConfiguration());
  EXPECT_EQ(Chip().Register(0x08, 0xF6), 0x0F);
}

TEST_F(WriteWatchdogTest, DisarmingAfterArming) {
  ArmWriteWatchdog();
  Chip().ClearAccesses();
  DisarmWriteWatchdog();
  Trace t;
  for (int round = 0; round < 5; ++round) {
    for (UINT8 byte : {UINT8{0x55}, UINT8{0xAA}, UINT8{0x55}, UINT8{0xAA}}) W(t, kDelay, byte);
  }
  ProbeAndEnter(t, 0xFF);
  ReadModifyWrite(t, 0x0B, 0xE6, 0x45, 0x05);
  ReadModifyWrite(t, 0x08, 0x30, 0x01, 0x01);
  Select(t, 0x08, 0xF6);
  W(t, kData, 0x00);
  ReadModifyWrite(t, 0x08, 0xF7, 0xEF, 0xEF);
  ReadModifyWrite(t, 0x08, 0x30, 0x01, 0x00);
  W(t, kIndex, 0xAA);
  EXPECT_EQ(Chip().Accesses(), t);
  EXPECT_FALSE(Chip().InConfiguration());
  EXPECT_EQ(Chip().Register(0x08, 0x30), 0x00) << "the watchdog device is off";
  EXPECT_EQ(Chip().Register(0x08, 0xF6), 0x00) << "the count is stopped";
}

// Without the chip the bus floats: arming and disarming still finish.
TEST(WriteWatchdog, WithoutTheChipNothingHangs) {
  host::SmmPlatform platform;
  ArmWriteWatchdog();
  DisarmWriteWatchdog();
  const auto probes = platform.Ports().LogFor(kData);
  ASSERT_FALSE(probes.empty());
  EXPECT_EQ(platform.Ports().Log().back(), (PortAccess{kIndex, PortDirection::Write, 0xAA}));
}

// One SetVariable arms the watchdog before its work and disarms it after.
TEST_F(WriteMachineTest, SetVariableArmsAndDisarmsTheWatchdog) {
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Var", kOwnGuid, kNvBsRt, Fill(4, 1)));
  const auto& accesses = SuperIo().Accesses();
  ASSERT_FALSE(accesses.empty());
  EXPECT_EQ(accesses.front(), (PortAccess{kIndex, PortDirection::Write, 0x07}));
  EXPECT_EQ(accesses.back(), (PortAccess{kIndex, PortDirection::Write, 0xAA}));
  EXPECT_EQ(SuperIo().Register(0x08, 0x30) & 0x01, 0);
  EXPECT_FALSE(SuperIo().InConfiguration());
  std::size_t delayWrites = 0;
  for (const PortAccess& access : accesses) delayWrites += access.Port == kDelay ? 1 : 0;
  EXPECT_EQ(delayWrites, 20u) << "one disarm";
}

}  // namespace
}  // namespace nvtest
