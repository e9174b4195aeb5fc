#include "host/smm/smm_platform.h"

#include <stdexcept>

#include "host/driver_globals.h"
#include "host/smm/firmware_tables.h"
#include "smm/platform/emulated/port_bus_hook.h"
#include "smm/platform/platform_services.h"

namespace host {

SmmPlatform::SmmPlatform(const SmmPlatformOptions& options)
    : smram_(options.SmramSize),
      smmConfiguration_(smst_.NumberOfTableEntries, smst_.SmmConfigurationTable),
      systemConfiguration_(systemTable_.NumberOfTableEntries, systemTable_.ConfigurationTable),
      cmos_(options.Cmos) {
  // Checked before anything global is touched: the first platform keeps its bindings.
  if (active_ != nullptr) throw std::logic_error("another SmmPlatform is alive");
  FillSmst(smst_);
  FillRuntimeServices(runtimeServices_);
  FillBootServices(bootServices_);
  FillSystemTable(systemTable_, bootServices_, runtimeServices_);
  cmos_.AttachTo(ports_);
  if (options.AttachSuperIo) superIo_.AttachTo(ports_);
  if (options.InstallStatusCode) {
    protocols_.InstallFromPlatform(EFI_SMM_STATUS_CODE_PROTOCOL_GUID, statusCodes_.Protocol());
  }

  active_ = this;
  ResetDriverGlobals();
  gPlatform = PlatformServices{
      .SystemTable = &systemTable_,
      .BootServices = &bootServices_,
      .RuntimeServices = &runtimeServices_,
      .Smst = &smst_,
      .StatusCode = options.InstallStatusCode ? statusCodes_.Protocol() : nullptr,
  };
  gEmulatedPortBus = ports_.Hook();
}

SmmPlatform::~SmmPlatform() {
  gPlatform = {};
  gEmulatedPortBus = {};
  active_ = nullptr;
}

}  // namespace host
