// One emulated PI SMM platform: SMRAM, the protocol database, the SMM and system
// configuration tables, the status-code recorder, the port bus with its CMOS
// (and, when asked for, a Super I/O chip with the delay port), ConvertPointer,
// and the UEFI/PI tables whose slots reach them.
//
// Constructing a platform puts every driver global back to its boot value and
// binds gPlatform (system table, boot and runtime services, SMST, status code)
// and gEmulatedPortBus to it; destroying it unbinds them. The table services are
// EFIAPI functions without a context pointer, so they reach the one active
// platform: only one may exist at a time. A test boots several machines by
// creating them one after the other.
#pragma once

#include "host/smm/cmos_device.h"
#include "host/smm/configuration_table.h"
#include "host/smm/pointer_converter.h"
#include "host/smm/port_bus.h"
#include "host/smm/protocol_database.h"
#include "host/smm/smram_allocator.h"
#include "host/smm/status_code_recorder.h"
#include "host/smm/super_io_device.h"
#include "uefi/smm_system_table.h"

namespace host {

struct SmmPlatformOptions {
  UINTN SmramSize = UINTN{16} << 20;
  // Without it the driver runs its path for a platform that has no status code
  // protocol; gPlatform.StatusCode then stays null.
  bool InstallStatusCode = true;
  CmosDevice::Contents Cmos{};  // battery-backed bytes at power-on
  // Puts the Super I/O chip and the delay port on the bus (ports 0x2E, 0x2F,
  // 0xED); without it those ports float.
  bool AttachSuperIo = false;
};

class SmmPlatform {
 public:
  // Throws std::logic_error when another platform is alive.
  explicit SmmPlatform(const SmmPlatformOptions& options = {});
  ~SmmPlatform();
  SmmPlatform(const SmmPlatform&) = delete;
  SmmPlatform& operator=(const SmmPlatform&) = delete;

  // The platform that the table services reach, or null.
  static SmmPlatform* Active() { return active_; }

  SmramAllocator& Smram() { return smram_; }
  ProtocolDatabase& Protocols() { return protocols_; }
  ConfigurationTable& SmmConfiguration() { return smmConfiguration_; }
  ConfigurationTable& SystemConfiguration() { return systemConfiguration_; }
  StatusCodeRecorder& StatusCodes() { return statusCodes_; }
  PortBus& Ports() { return ports_; }
  CmosDevice& Cmos() { return cmos_; }
  SuperIoDevice& SuperIo() { return superIo_; }
  PointerConverter& PointerConversion() { return pointerConversion_; }

  EFI_SMM_SYSTEM_TABLE2& Smst() { return smst_; }
  EFI_SYSTEM_TABLE& SystemTable() { return systemTable_; }
  EFI_BOOT_SERVICES& BootServices() { return bootServices_; }
  EFI_RUNTIME_SERVICES& RuntimeServices() { return runtimeServices_; }

 private:
  static inline SmmPlatform* active_ = nullptr;

  // The tables come first: the configuration tables publish into them.
  EFI_SMM_SYSTEM_TABLE2 smst_{};
  EFI_SYSTEM_TABLE systemTable_{};
  EFI_BOOT_SERVICES bootServices_{};
  EFI_RUNTIME_SERVICES runtimeServices_{};

  SmramAllocator smram_;
  ProtocolDatabase protocols_;
  ConfigurationTable smmConfiguration_;
  ConfigurationTable systemConfiguration_;
  StatusCodeRecorder statusCodes_;
  PortBus ports_;
  CmosDevice cmos_;
  SuperIoDevice superIo_;
  PointerConverter pointerConversion_;
};

}  // namespace host
