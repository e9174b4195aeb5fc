// A whole emulated boot of the variable driver: the SMM platform, the flash
// part with its flash service, the HOB list with the NVRAM hand-off block, the
// DXE memory-space range of the flash, a firmware volume carrying the defaults
// file, the non-SMM variable driver's side, and then the driver's own entry
// point, exactly as the SMM dispatcher calls it. The signature service is in the
// SMM protocol database before the entry unless the options leave it out; the
// setting override provider is registered only when they ask for it.
// Afterwards requests reach the driver only as communication SMIs (see
// variable_client.h).
//
// A real boot goes on around the driver in this order, which the platform
// plays: the driver's entry; the platform's secure boot module, when the
// options ask for it (secure_boot_module.h); end of DXE and SMM ready-to-lock
// (Platform().SignalSmmReadyToLock() signals both); exit-boot-services when
// the operating system's loader starts (an SMI, VariableClient).
//
// The driver is the one built into the host, or a PE32+ image of it
// (BootOptions::VariableDriverImage) that each boot maps afresh into SMRAM and
// runs unchanged, its port I/O trapped onto the platform's port bus.
//
// The flash part belongs to the caller, so that its contents outlive a boot:
// Boot() again is a power cycle on what flash holds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "host/flash/emulated_flash_service.h"
#include "host/flash/nor_flash.h"
#include "host/nonsmm/non_smm_variable_driver.h"
#include "host/pe/mapped_image.h"
#include "host/pe/pe_image.h"
#include "host/smm/firmware_volume.h"
#include "host/smm/hob_list.h"
#include "host/smm/smm_platform.h"

namespace host {

struct BootOptions {
  UINT64 RegionSize = 0x40000;  // of each region; the flash part holds one or two
  bool TwoRegions = true;
  // Flash beyond the regions, inside the described memory-space range: room
  // for a second NVRAM area that a store move may switch to.
  UINT64 SpareFlashSize = 0;
  // Where the first region starts in the part; the hand-off block names it.
  UINT64 RegionOffset = 0;
  bool HandOff = true;          // publish the NVRAM hand-off block
  UINT32 ModeFlags = 0;         // its NVRAM_MODE_... bits
  UINT32 HandOffSize = 0;       // its NvramSize; 0 means RegionSize
  bool DefaultsFile = true;     // a firmware volume carrying the defaults file
  // The raw section of the defaults file; empty means the build-time image.
  std::vector<std::uint8_t> DefaultsImage{};
  bool DescribeFlashRange = true;  // a DXE memory-space range covering the flash part
  bool InstallCommBufferCheck = true;
  // Without it the driver starts on a platform that has no signature service
  // yet; Platform().InstallSignatureService() brings it in later.
  bool InstallSignatureService = true;
  // The smallest RSA key the signature service accepts from a signer, in bits:
  // the platform's crypto module, not the driver, decides (1024 to 16384).
  unsigned MinSignerKeyBits = kDefaultMinSignerKeyBits;
  // Registers the setting override provider in the SMM configuration table,
  // holding SettingItems; Platform().SettingOverride() changes them later.
  bool InstallSettingOverride = false;
  std::map<UINT64, std::vector<std::uint8_t>> SettingItems{};
  // Runs the platform's secure boot module after a successful entry, which
  // publishes "SecureBoot", "SetupMode" and "SignatureSupport".
  bool SecureBootModule = false;
  UINTN SmramSize = UINTN{64} << 20;
  CmosDevice::Contents Cmos{};  // the battery-backed CMOS bytes at every power-on
  // The non-SMM side; MainSize and MainHeaderSize are filled in from the
  // flash (or the memory-only size) unless KeepNonSmmSizes is set.
  NonSmmDriverOptions NonSmm{};
  bool KeepNonSmmSizes = false;
  // The bytes of a PE32+ image of the variable driver, booted in place of the
  // built-in driver: every Boot() maps a fresh copy (its data as the file has
  // them, as after a power cycle) and calls its entry point.
  std::optional<std::vector<std::uint8_t>> VariableDriverImage{};
};

class BootedMachine {
 public:
  // `flash` must hold RegionSize bytes per region, plus SpareFlashSize, and
  // MinSignerKeyBits be in range (std::invalid_argument otherwise).
  // Throws pe::PeImageError when VariableDriverImage is not a loadable image.
  BootedMachine(NorFlash& flash, BootOptions options = {});
  ~BootedMachine();
  BootedMachine(const BootedMachine&) = delete;
  BootedMachine& operator=(const BootedMachine&) = delete;

  // Powers the machine on (again) on what flash holds and runs the driver's
  // entry point. Returns the entry's status. Throws pe::PeImageError when
  // SMRAM has no room for the driver image.
  EFI_STATUS Boot();
  // The driver's entry status of the last boot.
  EFI_STATUS EntryStatus() const { return entryStatus_; }

  // Hooks that run after the platform is built and before the entry, to
  // change what the driver will find (a malformed mailbox, a failing service).
  void BeforeEntry(std::function<void(BootedMachine&)> hook) { beforeEntry_ = std::move(hook); }

  BootOptions& Options() { return options_; }
  NorFlash& Flash() { return flash_; }
  SmmPlatform& Platform() { return *platform_; }
  NonSmmVariableDriver& NonSmm() { return *nonSmm_; }
  HobList& Hobs() { return *hobs_; }
  EmulatedFirmwareVolume& Volume() { return *volume_; }
  EmulatedFlashService& FlashService() { return *flashService_; }
  // The driver image as this boot mapped it; null for the built-in driver.
  const pe::MappedImage* DriverImage() const { return driver_.get(); }
  UINT64 PrimaryRegion() const { return flash_.Base() + options_.RegionOffset; }
  UINT64 BackupRegion() const {
    return options_.TwoRegions ? PrimaryRegion() + options_.RegionSize : 0;
  }

  // Delivers `block` as a communication SMI under VendorNvramGuid, in a buffer
  // outside SMRAM that starts 8-byte aligned; the block as the driver left it.
  std::vector<std::uint8_t> Communicate(std::vector<std::uint8_t> block);

 private:
  void Shutdown();
  NonSmmDriverOptions NonSmmOptions() const;

  NorFlash& flash_;
  BootOptions options_;
  std::unique_ptr<SmmPlatform> platform_;
  std::unique_ptr<EmulatedFlashService> flashService_;
  std::unique_ptr<HobList> hobs_;
  std::unique_ptr<EmulatedFirmwareVolume> volume_;
  std::unique_ptr<NonSmmVariableDriver> nonSmm_;
  std::optional<pe::PeImage> driverImage_;  // checked and laid out once
  std::unique_ptr<pe::MappedImage> driver_;  // in the platform's SMRAM
  std::function<void(BootedMachine&)> beforeEntry_;
  EFI_STATUS entryStatus_ = EFI_NOT_STARTED;
};

}  // namespace host
