/*
 * Connects the driver's plain function pointers to a NorFlash object. The static Device functions
 * find the part through the shared active_ pointer, forward the call and return its status
 * unchanged. GetFlashDevice either hands out the table of those functions or plays the configured
 * failure. Constructing a service makes it the active one.
 */
#include "host/flash/emulated_flash_service.h"

#include <cstdio>
#include <cstdlib>

namespace host {

EmulatedFlashService::EmulatedFlashService(NorFlash& flash)
    : flash_(flash),
      device_{DeviceRead, DeviceErase, DeviceWrite, nullptr, DeviceEnableWrites, DeviceDisableWrites},
      protocol_{GetFlashDevice} {
  Activate();
}

EmulatedFlashService::~EmulatedFlashService() {
  // A service that has been replaced as the active one must not clear the pointer, or its
  // successor would lose its calls. The service active earlier is not brought back.
  if (active_ == this) active_ = nullptr;
}

void EmulatedFlashService::Activate() { active_ = this; }

void EmulatedFlashService::SetGetFlashDeviceBehaviour(GetFlashDeviceBehaviour behaviour,
                                                      EFI_STATUS failure) {
  behaviour_ = behaviour;
  failure_ = failure;
}

EmulatedFlashService& EmulatedFlashService::RequireActive() {
  if (active_ == nullptr) {
    std::fputs("flash call with no emulated flash part active\n", stderr);
    std::abort();
  }
  return *active_;
}

EFI_STATUS EFIAPI EmulatedFlashService::DeviceRead(UINT64 address, UINTN size, void* buffer) {
  return RequireActive().flash_.Read(address, size, buffer);
}

EFI_STATUS EFIAPI EmulatedFlashService::DeviceErase(UINT64 address, UINTN size) {
  return RequireActive().flash_.Erase(address, size);
}

EFI_STATUS EFIAPI EmulatedFlashService::DeviceWrite(UINT64 address, UINTN size, const void* buffer) {
  return RequireActive().flash_.Write(address, size, buffer);
}

EFI_STATUS EFIAPI EmulatedFlashService::DeviceEnableWrites() {
  return RequireActive().flash_.EnableWrites();
}

EFI_STATUS EFIAPI EmulatedFlashService::DeviceDisableWrites() {
  return RequireActive().flash_.DisableWrites();
}

EFI_STATUS EFIAPI EmulatedFlashService::GetFlashDevice(FlashDevice** device) {
  EmulatedFlashService& service = RequireActive();
  // Counted before the null check, so refused calls count as well.
  ++service.getFlashDeviceCalls_;
  if (device == nullptr) return EFI_INVALID_PARAMETER;
  switch (service.behaviour_) {
    case GetFlashDeviceBehaviour::HandsOutDevice: *device = &service.device_; return EFI_SUCCESS;
    case GetFlashDeviceBehaviour::HandsOutNull: *device = nullptr; return EFI_SUCCESS;
    case GetFlashDeviceBehaviour::Fails: return service.failure_;
  }
  // Reached only if behaviour_ holds a value outside the enumeration.
  return EFI_DEVICE_ERROR;
}

}  // namespace host
