// One invocation's machine: the flash file as a flash part, the emulated
// platform booted on it through the driver's entry point and the platform's
// secure boot module, and the client that reaches the driver through
// communication SMIs only. The non-SMM side is new each boot; only the flash
// contents are kept, in the file.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "flash_file.h"
#include "host/boot/booted_machine.h"
#include "host/boot/variable_client.h"
#include "host/smm/cmos_device.h"
#include "region_choice.h"
#include "setting_items.h"

namespace nvramctl {

class BootSession {
 public:
  // Reads the flash file, or makes a fresh erased part when it is missing;
  // every boot finds `cmos` in the CMOS, the setting override provider
  // registered, holding `items`, and a signature service that refuses signer
  // keys under `minRsaBits` bits, and runs `driverImage` (see
  // ReadDriverImage) when given, else the built-in driver. Throws ToolError
  // as OpenFlashFile, and when the file cannot be written.
  explicit BootSession(FlashSettings settings, const host::CmosDevice::Contents& cmos = {},
                       const SettingItems& items = {},
                       std::optional<std::vector<std::uint8_t>> driverImage = {},
                       unsigned minRsaBits = host::kDefaultMinSignerKeyBits);

  // Powers the machine on and runs the driver's entry point, with the power
  // cut armed from there on. Throws ToolError (kExitFailure) naming the entry
  // status when it is not EFI_SUCCESS, or when SMRAM has no room for the image.
  void Boot();

  // The operating system's loader starts: SMM ready-to-lock (with end of DXE)
  // first when this boot has not signalled it, as no real boot reaches the
  // loader without it, then the exit-boot-services SMI. Its status, and in
  // `signalledReadyToLock` (when given) whether ready-to-lock was signalled here.
  EFI_STATUS ExitBootServices(bool* signalledReadyToLock = nullptr);

  // What the driver's Load made of a flash file that existed (no valid store
  // and an empty one created, a region taken over) and the flash errors it
  // reported while starting: a warning line each on `err`, nothing when all
  // was well. Every booted command, the mount included, gives them so.
  void ReportLoadWarnings(std::ostream& err) const;
  // The same, once: for the first JSON document of the boot.
  std::vector<std::string> TakeLoadWarningsForJson();

  const std::filesystem::path& FlashPath() const { return settings_.Path; }
  host::BootedMachine& Machine() { return *machine_; }
  host::VariableClient& Client() { return *client_; }

  // Writes the flash contents back to the file and says on `err` whether the
  // armed power cut happened. Throws ToolError when the file cannot be written.
  void Save(std::ostream& err);
  // Says on `err` whether the armed power cut happened (nothing when none was armed).
  void ReportPowerCut(std::ostream& err) const;

 private:
  void NoteWhatLoadFound();

  FlashSettings settings_;
  bool existed_;  // the flash file was there
  host::NorFlash flash_;
  std::optional<RegionChoice> choice_;  // what Load would take of a file not all erased
  std::vector<std::string> loadWarnings_;
  bool warningsInJson_ = false;
  std::unique_ptr<host::BootedMachine> machine_;
  std::unique_ptr<host::VariableClient> client_;
};

}  // namespace nvramctl
