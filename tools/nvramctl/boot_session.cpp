#include "boot_session.h"

#include <algorithm>
#include <system_error>

#include "hex_text.h"
#include "maintenance/nvram_hand_off.h"
#include "maintenance/status_codes.h"
#include "tool_error.h"

namespace nvramctl {

namespace {

// A path that cannot be looked at counts as missing here: OpenFlashFile says why.
bool FileThere(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

BootSession::BootSession(FlashSettings settings, const host::CmosDevice::Contents& cmos,
                         const SettingItems& items,
                         std::optional<std::vector<std::uint8_t>> driverImage,
                         unsigned minRsaBits)
    : settings_(std::move(settings)),
      existed_(FileThere(settings_.Path)),
      flash_(OpenFlashFile(settings_, true)) {
  CheckFlashFileWritable(settings_);
  // A missing or wholly erased file has no store to lose.
  const std::span<const UINT8> contents = flash_.Contents();
  const bool erased = std::all_of(contents.begin(), contents.end(), [](UINT8 b) { return b == 0xFF; });
  if (existed_ && !erased) {
    choice_ = ChooseRegion(contents.first(settings_.RegionsSize()), settings_.RegionSize,
                           settings_.TwoRegions);
  }
  host::BootOptions options;
  options.RegionSize = settings_.RegionSize;
  options.TwoRegions = settings_.TwoRegions;
  options.SpareFlashSize = settings_.SpareSize;
  options.ModeFlags = settings_.Mode;
  options.Cmos = cmos;
  options.InstallSettingOverride = true;
  options.SettingItems = items;
  options.VariableDriverImage = std::move(driverImage);
  options.MinSignerKeyBits = minRsaBits;
  options.SecureBootModule = true;
  machine_ = std::make_unique<host::BootedMachine>(flash_, std::move(options));
  client_ = std::make_unique<host::VariableClient>(*machine_);
  if (settings_.PowerCutAfter) {
    // Boot() powers the part on afresh, which disarms any cut: arm it once the
    // platform stands, so that every byte the driver programs counts.
    const UINT64 bytes = *settings_.PowerCutAfter;
    machine_->BeforeEntry(
        [bytes](host::BootedMachine& machine) { machine.Flash().ArmPowerCutAfterBytes(bytes); });
  }
}

void BootSession::Boot() {
  EFI_STATUS status = EFI_NOT_STARTED;
  // Only an image that cannot be loaded is turned into a ToolError here; other exceptions pass
  // through unchanged.
  try {
    status = machine_->Boot();
  } catch (const host::pe::PeImageError& error) {
    throw ToolError(kExitFailure, std::string("the variable driver image cannot be loaded: ") +
                                      error.what());
  }
  if (status != EFI_SUCCESS) {
    throw ToolError(kExitFailure, "the variable driver did not start: its entry point returned " +
                                      StatusName(status));
  }
  NoteWhatLoadFound();
}

EFI_STATUS BootSession::ExitBootServices(bool* signalledReadyToLock) {
  host::SmmPlatform& platform = machine_->Platform();
  const bool signalled = !platform.SmmReadyToLockSignalled();
  platform.SignalSmmReadyToLock();
  if (signalledReadyToLock != nullptr) *signalledReadyToLock = signalled;
  return client_->ExitBootServices();
}

void BootSession::NoteWhatLoadFound() {
  const std::string file = settings_.Path.string();
  const host::StatusCodeRecorder& codes = machine_->Platform().StatusCodes();
  // In memory-only mode the two region warnings are held back, since they tell of changes to the
  // flash. The flash error count below is reported in either case.
  const bool writable = (settings_.Mode & NVRAM_MODE_MEMORY_ONLY) == 0;
  if (choice_ && writable && choice_->LoadStatus == EFI_VOLUME_CORRUPTED) {
    // Whether the new store was filled is known only from the progress code the driver reported
    // during this boot.
    const bool refilled = codes.Count(EFI_PROGRESS_CODE, NVRAM_DEFAULTS_REBUILD_PROGRESS) != 0;
    loadWarnings_.push_back(file + ": " + NoStoreText(*choice_) +
                            ": the driver created an empty one" +
                            (refilled ? " and filled it from the defaults" : "") +
                            "; what the file held is gone");
  }
  if (choice_ && writable && choice_->TakenOver) {
    loadWarnings_.push_back(file + ": " + RegionLabel(*choice_, choice_->Loaded) +
                            " was not committed by this system (programmed from outside): the "
                            "driver took it over" +
                            (settings_.TwoRegions ? " and marked the other region superseded" : ""));
  }
  const std::size_t flashErrors = codes.Count(NVRAM_FLASH_ERROR_TYPE, NVRAM_FLASH_ERROR);
  if (flashErrors != 0) {
    loadWarnings_.push_back("the driver reported " + std::to_string(flashErrors) +
                            " flash error(s) while starting (status code " +
                            Hex(NVRAM_FLASH_ERROR, 8) + ")");
  }
}

void BootSession::ReportLoadWarnings(std::ostream& err) const {
  for (const std::string& warning : loadWarnings_) err << "nvramctl: warning: " << warning << "\n";
}

// The flag is set even when there are no warnings, so just the first call can return any. It
// returns a copy, and LoadWarnings still gives the full list afterwards.
std::vector<std::string> BootSession::TakeLoadWarningsForJson() {
  if (warningsInJson_) return {};
  warningsInJson_ = true;
  return loadWarnings_;
}

void BootSession::Save(std::ostream& err) {
  // Saving comes first because the report says that the file keeps what the cut left. If saving
  // throws, nothing is reported.
  SaveFlashFile(flash_, settings_);
  ReportPowerCut(err);
}

void BootSession::ReportPowerCut(std::ostream& err) const {
  if (!settings_.PowerCutAfter) return;
  // The event holds an absolute address, so the base is subtracted: 0xFF001200 on a part based at
  // 0xFF000000 is printed as offset 0x1200.
  if (const std::optional<host::PowerCutEvent>& cut = flash_.PowerCut()) {
    err << "nvramctl: power cut after " << *settings_.PowerCutAfter
        << " programmed bytes, at flash offset " << Hex(cut->Address - flash_.Base())
        << "; the flash file keeps what the cut left\n";
  } else {
    err << "nvramctl: no power cut: the driver programmed only "
        << flash_.Counters().BytesProgrammed << " bytes\n";
  }
}

}  // namespace nvramctl
