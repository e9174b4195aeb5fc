// One invocation's machine: the flash file as a flash part, the emulated
// platform booted on it through the driver's entry point, and the client that
// reaches the driver through communication SMIs only. The non-SMM side is new
// each boot; only the flash contents are kept, in the file.
#pragma once

#include <memory>
#include <ostream>

#include "flash_file.h"
#include "host/boot/booted_machine.h"
#include "host/boot/variable_client.h"

namespace nvramctl {

class BootSession {
 public:
  // Reads the flash file, or makes a fresh erased part when it is missing;
  // throws ToolError as OpenFlashFile.
  explicit BootSession(FlashSettings settings);

  // Powers the machine on and runs the driver's entry point, with the power
  // cut armed from there on. Throws ToolError (kExitFailure) naming the entry
  // status when it is not EFI_SUCCESS.
  void Boot();

  host::BootedMachine& Machine() { return *machine_; }
  host::VariableClient& Client() { return *client_; }

  // Writes the flash contents back to the file and says on `err` whether the
  // armed power cut happened. Throws ToolError when the file cannot be written.
  void Save(std::ostream& err);

 private:
  FlashSettings settings_;
  host::NorFlash flash_;
  std::unique_ptr<host::BootedMachine> machine_;
  std::unique_ptr<host::VariableClient> client_;
};

}  // namespace nvramctl
