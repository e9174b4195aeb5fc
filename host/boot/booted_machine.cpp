#include "host/boot/booted_machine.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "host/boot/secure_boot_module.h"
#include "host/firmware/build_time_defaults.h"
#include "maintenance/nvram_hand_off.h"
#include "maintenance/region_state.h"
#include "platform/platform_state.h"
#include "variable_smm/variable_smm_entry.h"
#include "store/nvram_guids.h"

namespace host {
namespace {

// The image handle the dispatcher passes; the driver does not use it.
EFI_HANDLE const kImageHandle = reinterpret_cast<EFI_HANDLE>(0x1A6E0000);

}  // namespace

BootedMachine::BootedMachine(NorFlash& flash, BootOptions options)
    : flash_(flash), options_(std::move(options)) {
  const UINT64 regions = options_.RegionSize * (options_.TwoRegions ? 2 : 1);
  if (flash_.Size() != regions + options_.SpareFlashSize ||
      options_.RegionOffset > options_.SpareFlashSize) {
    throw std::invalid_argument("BootedMachine: the flash part does not hold the regions");
  }
  if (!IsSignerKeyFloor(options_.MinSignerKeyBits)) {
    throw std::invalid_argument("BootedMachine: no signer key floor of " +
                                std::to_string(options_.MinSignerKeyBits) + " bits");
  }
  if (options_.VariableDriverImage) driverImage_ = pe::ParsePeImage(*options_.VariableDriverImage);
}

BootedMachine::~BootedMachine() { Shutdown(); }

void BootedMachine::Shutdown() {
  // The non-SMM side gives its runtime slots back before the platform goes.
  nonSmm_.reset();
  volume_.reset();
  flashService_.reset();
  // Its pages belong to the platform's SMRAM.
  driver_.reset();
  platform_.reset();
  hobs_.reset();
}

NonSmmDriverOptions BootedMachine::NonSmmOptions() const {
  NonSmmDriverOptions nonSmm = options_.NonSmm;
  if (options_.KeepNonSmmSizes) return nonSmm;
  const bool memoryOnly = !options_.HandOff || (options_.ModeFlags & NVRAM_MODE_MEMORY_ONLY) != 0;
  if (!options_.HandOff) {
    nonSmm.MainSize = NVRAM_DEFAULT_STORE_SIZE;
    nonSmm.MainHeaderSize = 0;
    return nonSmm;
  }
  // The non-SMM driver read the same flash before the SMM side starts.
  const UINT64 size = options_.HandOffSize != 0 ? options_.HandOffSize : options_.RegionSize;
  std::vector<std::uint8_t> region(size);
  (void)flash_.Read(PrimaryRegion(), region.size(), region.data());
  const UINT32 header = ImageVolumeHeaderSize(region.data());
  nonSmm.MainSize = size;
  nonSmm.MainHeaderSize = header == 0 ? 0 : header + FFS_FILE_HEADER_SIZE;
  if (memoryOnly && nonSmm.MainImage.empty()) nonSmm.MainImage = std::move(region);
  return nonSmm;
}

EFI_STATUS BootedMachine::Boot() {
  Shutdown();
  flash_.Reboot();
  SmmPlatformOptions platformOptions;
  platformOptions.SmramSize = options_.SmramSize;
  platformOptions.Cmos = options_.Cmos;
  platformOptions.AttachSuperIo = true;
  platformOptions.InstallCommBufferCheck = options_.InstallCommBufferCheck;
  platformOptions.InstallSignatureService = options_.InstallSignatureService;
  platformOptions.MinSignerKeyBits = options_.MinSignerKeyBits;
  platformOptions.InstallSettingOverride = options_.InstallSettingOverride;
  platform_ = std::make_unique<SmmPlatform>(platformOptions);
  for (const auto& [id, value] : options_.SettingItems) platform_->SettingOverride().SetItem(id, value);

  flashService_ = std::make_unique<EmulatedFlashService>(flash_);
  platform_->Protocols().InstallFromPlatform(FlashServiceProtocolGuid, flashService_->Protocol());
  if (options_.DescribeFlashRange) {
    platform_->AddMemorySpace(flash_.Base(), flash_.Size(), EfiGcdMemoryTypeMemoryMappedIo);
  }

  hobs_ = std::make_unique<HobList>();
  if (options_.HandOff) {
    hobs_->AddNvramHandOff(NvramHandOff{
        .NvramAddress = PrimaryRegion(),
        .BackupAddress = BackupRegion(),
        .NvramSize = static_cast<UINT32>(options_.HandOffSize != 0 ? options_.HandOffSize
                                                                   : options_.RegionSize),
        .ModeFlags = options_.ModeFlags,
    });
  }
  platform_->PublishHobList(*hobs_);

  volume_ = std::make_unique<EmulatedFirmwareVolume>();
  if (options_.DefaultsFile) {
    const std::span<const std::uint8_t> image =
        options_.DefaultsImage.empty() ? BuildTimeDefaultsImage()
                                       : std::span<const std::uint8_t>(options_.DefaultsImage);
    volume_->AddSection(DefaultsFileGuid, EFI_SECTION_RAW, image);
  }
  platform_->InstallFirmwareVolume(*volume_);

  nonSmm_ = std::make_unique<NonSmmVariableDriver>(*platform_, NonSmmOptions());

  // The dispatcher has loaded the image before the driver runs: what the hook
  // below injects meets the driver, not the load.
  if (driverImage_) {
    driver_ = std::make_unique<pe::MappedImage>(*driverImage_, platform_->Smram(), platform_->Ports());
  }

  // The dispatcher hands the driver only its image handle and the system
  // table: everything else it binds itself.
  gPlatform = {};
  if (beforeEntry_) beforeEntry_(*this);
  entryStatus_ = driver_ ? driver_->CallEntry(kImageHandle, &platform_->SystemTable())
                         : VariableSmmEntryPoint(kImageHandle, &platform_->SystemTable());
  // A module that cannot publish leaves the variables absent, as on a real
  // boot; the driver's answers say why to whoever reads them.
  if (entryStatus_ == EFI_SUCCESS && options_.SecureBootModule) {
    (void)RunSecureBootModule(*platform_);
  }
  return entryStatus_;
}

std::vector<std::uint8_t> BootedMachine::Communicate(std::vector<std::uint8_t> block) {
  // 8-byte aligned memory of the host heap, never inside the emulated SMRAM.
  std::vector<std::uint64_t> buffer((block.size() + 7) / 8 + 1, 0);
  if (!block.empty()) std::memcpy(buffer.data(), block.data(), block.size());
  (void)platform_->Communicate(VendorNvramGuid, buffer.data(), block.size());
  std::memcpy(block.data(), buffer.data(), block.size());
  return block;
}

}  // namespace host
