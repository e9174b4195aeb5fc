// The driver-facing side of an emulated flash part: a real FlashDevice table
// and a FlashServiceProtocol whose GetFlashDevice hands it out.
//
// FlashDevice functions take no `this`, so every table routes its calls to the
// one active service: the one most recently constructed or Activate()d. One
// emulated flash part is active at a time; destroying the active service leaves
// none active, and a driver call then aborts the test program. The service
// refers to its NorFlash, which must stay in place while the service lives,
// and the driver may keep the handed-out FlashDevice pointer only as long as
// the service lives.
#pragma once

#include <cstdint>

#include "host/flash/nor_flash.h"
#include "platform/flash_service.h"

namespace host {

// What GetFlashDevice does, so that tests reach the driver's error paths.
enum class GetFlashDeviceBehaviour {
  HandsOutDevice,  // EFI_SUCCESS and the table
  Fails,           // the configured error status, the caller's pointer untouched
  HandsOutNull,    // EFI_SUCCESS and a null pointer
};

class EmulatedFlashService {
 public:
  explicit EmulatedFlashService(NorFlash& flash);
  ~EmulatedFlashService();
  EmulatedFlashService(const EmulatedFlashService&) = delete;
  EmulatedFlashService& operator=(const EmulatedFlashService&) = delete;

  void Activate();
  bool IsActive() const { return active_ == this; }
  static EmulatedFlashService* Active() { return active_; }

  NorFlash& Flash() { return flash_; }
  FlashDevice* Device() { return &device_; }
  // The interface to install under FlashServiceProtocolGuid.
  FlashServiceProtocol* Protocol() { return &protocol_; }

  void SetGetFlashDeviceBehaviour(GetFlashDeviceBehaviour behaviour,
                                  EFI_STATUS failure = EFI_DEVICE_ERROR);
  std::uint64_t GetFlashDeviceCalls() const { return getFlashDeviceCalls_; }

 private:
  static EmulatedFlashService& RequireActive();
  static EFI_STATUS EFIAPI DeviceRead(UINT64 address, UINTN size, void* buffer);
  static EFI_STATUS EFIAPI DeviceErase(UINT64 address, UINTN size);
  static EFI_STATUS EFIAPI DeviceWrite(UINT64 address, UINTN size, const void* buffer);
  static EFI_STATUS EFIAPI DeviceEnableWrites();
  static EFI_STATUS EFIAPI DeviceDisableWrites();
  static EFI_STATUS EFIAPI GetFlashDevice(FlashDevice** device);

  static inline EmulatedFlashService* active_ = nullptr;

  NorFlash& flash_;
  FlashDevice device_;
  FlashServiceProtocol protocol_;
  GetFlashDeviceBehaviour behaviour_ = GetFlashDeviceBehaviour::HandsOutDevice;
  EFI_STATUS failure_ = EFI_DEVICE_ERROR;
  std::uint64_t getFlashDeviceCalls_ = 0;
};

}  // namespace host
