#include "boot_session.h"

#include "hex_text.h"
#include "tool_error.h"

namespace nvramctl {

BootSession::BootSession(FlashSettings settings)
    : settings_(std::move(settings)), flash_(OpenFlashFile(settings_, true)) {
  host::BootOptions options;
  options.RegionSize = settings_.RegionSize;
  options.TwoRegions = settings_.TwoRegions;
  options.ModeFlags = settings_.Mode;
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
  const EFI_STATUS status = machine_->Boot();
  if (status != EFI_SUCCESS) {
    throw ToolError(kExitFailure, "the variable driver did not start: its entry point returned " +
                                      StatusName(status));
  }
}

void BootSession::Save(std::ostream& err) {
  SaveFlashFile(flash_, settings_);
  if (!settings_.PowerCutAfter) return;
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
