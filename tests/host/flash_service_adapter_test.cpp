// The FlashDevice table and FlashServiceProtocol the driver gets: calls through
// them land on the active emulated part.
#include <gtest/gtest.h>

#include <vector>

#include "host/flash/emulated_flash_service.h"

namespace host {
namespace {

// Checks that calls made through the device's function table reach the emulated part. The table's
// functions take no instance argument, so the active service decides which part they work on:
// creating a service makes it active, Activate switches, and destroying the active one leaves
// none.
constexpr UINT64 kBase = kDefaultFlashBase;

// Uses EXPECT because GoogleTest's fatal assertions need a function returning void. If the call
// fails, the caller may get null.
FlashDevice* Obtain(FlashServiceProtocol* protocol) {
  FlashDevice* device = nullptr;
  EXPECT_EQ(protocol->GetFlashDevice(&device), EFI_SUCCESS);
  return device;
}

TEST(FlashServiceAdapter, DeviceCallsLandOnTheActivePart) {
  NorFlash flash(2 * kFlashBlockSize);
  EmulatedFlashService service(flash);
  FlashDevice* device = Obtain(service.Protocol());
  ASSERT_EQ(device, service.Device());
  EXPECT_EQ(device->Reserved, nullptr);

  const std::vector<UINT8> data = {0x12, 0x34, 0x56};
  EXPECT_EQ(device->EnableWrites(), EFI_SUCCESS);
  EXPECT_TRUE(flash.WritesEnabled());
  EXPECT_EQ(device->Write(kBase + kFlashBlockSize + 1, data.size(), data.data()), EFI_SUCCESS);
  std::vector<UINT8> back(3);
  EXPECT_EQ(device->Read(kBase + kFlashBlockSize + 1, back.size(), back.data()), EFI_SUCCESS);
  EXPECT_EQ(back, data);
  // A size of 1 erases the whole second block, so the byte programmed at offset 1 reads 0xFF
  // again.
  EXPECT_EQ(device->Erase(kBase + kFlashBlockSize, 1), EFI_SUCCESS);
  EXPECT_EQ(flash.Bytes(kBase + kFlashBlockSize + 1, 1)[0], 0xFF);
  EXPECT_EQ(device->DisableWrites(), EFI_SUCCESS);
  EXPECT_FALSE(flash.WritesEnabled());
  EXPECT_EQ(device->Read(kBase - 1, 1, back.data()), EFI_INVALID_PARAMETER);

  // The rejected read counts as a call but adds no bytes: two read calls, three bytes read.
  FlashCounters expected;
  expected.ReadCalls = 2;
  expected.WriteCalls = 1;
  expected.EraseCalls = 1;
  expected.EnableWritesCalls = 1;
  expected.DisableWritesCalls = 1;
  expected.BytesRead = 3;
  expected.BytesProgrammed = 3;
  expected.BlocksErased = 1;
  expected.BlockEraseCalls = 1;
  EXPECT_EQ(flash.Counters(), expected);
  EXPECT_EQ(service.GetFlashDeviceCalls(), 1u);
}

TEST(FlashServiceAdapter, OnlyTheActivePartReceivesCalls) {
  NorFlash first(kFlashBlockSize);
  NorFlash second(kFlashBlockSize);
  EmulatedFlashService firstService(first);
  EXPECT_TRUE(firstService.IsActive());
  {
    EmulatedFlashService secondService(second);
    EXPECT_TRUE(secondService.IsActive());
    EXPECT_FALSE(firstService.IsActive());
    EXPECT_EQ(EmulatedFlashService::Active(), &secondService);

    UINT8 byte = 0;
    // Made through the first service's table, yet it lands on the second part, because the second
    // service is active.
    EXPECT_EQ(firstService.Device()->Read(kBase, 1, &byte), EFI_SUCCESS);
    EXPECT_EQ(second.Counters().ReadCalls, 1u);
    EXPECT_EQ(first.Counters().ReadCalls, 0u);

    firstService.Activate();
    EXPECT_EQ(secondService.Device()->Read(kBase, 1, &byte), EFI_SUCCESS);
    EXPECT_EQ(first.Counters().ReadCalls, 1u);
    // Makes the inner service active again before its scope ends, so that the destruction of an
    // active service is what gets checked.
    secondService.Activate();
  }
  EXPECT_EQ(EmulatedFlashService::Active(), nullptr) << "the destroyed service was the active one";
}

TEST(FlashServiceAdapter, GetFlashDeviceCanFailOrHandOutNull) {
  NorFlash flash(kFlashBlockSize);
  EmulatedFlashService service(flash);
  // Never dereferenced. A value that is neither null nor the device shows whether the call left
  // the output alone, as on failure, or wrote null.
  FlashDevice* const sentinel = reinterpret_cast<FlashDevice*>(0x1000);

  struct Case {
    GetFlashDeviceBehaviour Behaviour;
    // Takes effect only with Fails; the other rows set it and still expect success.
    EFI_STATUS Failure;
    EFI_STATUS Status;
    FlashDevice* Device;
  };
  const Case cases[] = {
      {GetFlashDeviceBehaviour::HandsOutDevice, EFI_DEVICE_ERROR, EFI_SUCCESS, service.Device()},
      {GetFlashDeviceBehaviour::Fails, EFI_DEVICE_ERROR, EFI_DEVICE_ERROR, sentinel},
      {GetFlashDeviceBehaviour::Fails, EFI_NOT_READY, EFI_NOT_READY, sentinel},
      {GetFlashDeviceBehaviour::HandsOutNull, EFI_DEVICE_ERROR, EFI_SUCCESS, nullptr},
  };
  for (const Case& c : cases) {
    service.SetGetFlashDeviceBehaviour(c.Behaviour, c.Failure);
    FlashDevice* device = sentinel;
    EXPECT_EQ(service.Protocol()->GetFlashDevice(&device), c.Status);
    EXPECT_EQ(device, c.Device);
  }
  EXPECT_EQ(service.Protocol()->GetFlashDevice(nullptr), EFI_INVALID_PARAMETER);
  // Four rows plus the call with a null output pointer, so refused calls count too.
  EXPECT_EQ(service.GetFlashDeviceCalls(), 5u);
}

TEST(FlashServiceAdapterDeathTest, CallWithNoActivePartAborts) {
  FlashDevice table{};
  {
    NorFlash flash(kFlashBlockSize);
    EmulatedFlashService service(flash);
    // Copies the function pointers out, since the table itself belongs to a service about to be
    // destroyed.
    table = *service.Device();  // its functions outlive the service; the part does not
  }
  EXPECT_DEATH((void)table.EnableWrites(), "no emulated flash part active");
}

}  // namespace
}  // namespace host
