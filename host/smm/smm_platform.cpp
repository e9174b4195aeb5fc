#include "host/smm/smm_platform.h"

#include <stdexcept>

#include "host/driver_state.h"
#include "host/smm/firmware_tables.h"
#include "platform/emulated/port_bus_hook.h"
#include "platform/platform_state.h"
#include "uefi/firmware_volume2.h"
#include "uefi/hob.h"
#include "uefi/smm_base2.h"

namespace host {
namespace {

void PublishOrThrow(ConfigurationTable& table, const EFI_GUID& guid, void* entry, UINTN size) {
  if (EFI_ERROR(table.Install(&guid, entry, size))) {
    throw std::logic_error("platform configuration table entry refused");
  }
}

}  // namespace

SmmPlatform::SmmPlatform(const SmmPlatformOptions& options)
    : smram_(options.SmramSize),
      smmConfiguration_(smst_.NumberOfTableEntries, smst_.SmmConfigurationTable),
      systemConfiguration_(systemTable_.NumberOfTableEntries, systemTable_.ConfigurationTable),
      cmos_(options.Cmos),
      smmBase_(smst_),
      signatureService_(options.MinSignerKeyBits) {
  // Checked before anything global is touched: the first platform keeps its bindings.
  if (active_ != nullptr) throw std::logic_error("another SmmPlatform is alive");
  FillSmst(smst_);
  FillRuntimeServices(runtimeServices_);
  FillRuntimeServices(smmRuntimeServices_);
  FillBootServices(bootServices_);
  FillDxeServices(dxeServices_);
  FillSystemTable(systemTable_, bootServices_, runtimeServices_);
  cmos_.AttachTo(ports_);
  if (options.AttachSuperIo) superIo_.AttachTo(ports_);
  if (options.InstallStatusCode) {
    protocols_.InstallFromPlatform(EFI_SMM_STATUS_CODE_PROTOCOL_GUID, statusCodes_.Protocol());
  }
  if (options.InstallSmmBase2) {
    bootProtocols_.InstallFromPlatform(EFI_SMM_BASE2_PROTOCOL_GUID, smmBase_.Protocol());
  }
  if (options.PublishSmmRuntimeServices) {
    PublishOrThrow(smmConfiguration_, SmmRuntimeServicesTableGuid, &smmRuntimeServices_,
                   sizeof(smmRuntimeServices_));
  }
  if (options.PublishDxeServices) {
    PublishOrThrow(systemConfiguration_, DXE_SERVICES_TABLE_GUID, &dxeServices_,
                   sizeof(dxeServices_));
  }

  active_ = this;
  ResetDriverState();
  gPlatform = PlatformState{
      .SystemTable = &systemTable_,
      .BootServices = &bootServices_,
      .RuntimeServices = &runtimeServices_,
      .Smst = &smst_,
      .StatusCode = options.InstallStatusCode ? statusCodes_.Protocol() : nullptr,
      .CommBufferCheck = nullptr,  // located by the driver at start-up
  };
  gEmulatedPortBus = ports_.Hook();
  if (options.InstallCommBufferCheck) InstallCommBufferCheck();
  if (options.InstallSignatureService) InstallSignatureService();
  if (options.InstallSettingOverride) InstallSettingOverride();
}

void SmmPlatform::PublishHobList(HobList& list) {
  PublishOrThrow(systemConfiguration_, EFI_HOB_LIST_GUID, list.Start(), list.Size());
}

void SmmPlatform::WithdrawHobList() {
  // Installing a null entry removes the one under that GUID; the test skips the call when there is
  // nothing to remove.
  if (systemConfiguration_.Find(EFI_HOB_LIST_GUID)) {
    (void)systemConfiguration_.Install(&EFI_HOB_LIST_GUID, nullptr, 0);
  }
}

EFI_HANDLE SmmPlatform::InstallFirmwareVolume(EmulatedFirmwareVolume& volume) {
  return bootProtocols_.InstallFromPlatform(EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID, volume.Protocol());
}

void SmmPlatform::SignalEndOfDxe() {
  if (endOfDxeSignalled_) return;
  endOfDxeSignalled_ = true;
  protocols_.InstallFromPlatform(EFI_SMM_END_OF_DXE_PROTOCOL_GUID, nullptr);
}

void SmmPlatform::SignalSmmReadyToLock() {
  if (readyToLockSignalled_) return;
  SignalEndOfDxe();
  readyToLockSignalled_ = true;
  protocols_.InstallFromPlatform(EFI_SMM_READY_TO_LOCK_PROTOCOL_GUID, nullptr);
}

void SmmPlatform::InstallCommBufferCheck() {
  // The function pointer doubles as the installed flag. It is filled in before the installation,
  // so a notified driver gets a usable interface.
  if (commBufferCheck_.CheckBuffer != nullptr) return;
  commBufferCheck_.CheckBuffer = &SmmPlatform::CheckCommBuffer;
  protocols_.InstallFromPlatform(CommBufferCheckProtocolGuid, &commBufferCheck_);
}

void SmmPlatform::InstallSignatureService() {
  if (signatureServiceInstalled_) return;
  signatureServiceInstalled_ = true;
  protocols_.InstallFromPlatform(SignatureServiceProtocolGuid, signatureService_.Protocol());
}

void SmmPlatform::InstallSettingOverride() {
  // There is no once-only guard as in the two methods above, so the entry can be published again
  // after a withdrawal.
  PublishOrThrow(smmConfiguration_, SettingOverrideProtocolGuid, settingOverride_.Protocol(),
                 sizeof(SettingOverrideProtocol));
}

void SmmPlatform::WithdrawSettingOverride() {
  if (SettingOverrideInstalled()) {
    (void)smmConfiguration_.Install(&SettingOverrideProtocolGuid, nullptr, 0);
  }
}

SmmPlatform::~SmmPlatform() {
  // This body runs before the members are destroyed, so the globals are cleared while the tables
  // they point to still exist.
  gPlatform = {};
  gEmulatedPortBus = {};
  active_ = nullptr;
}

EFI_STATUS EFIAPI SmmPlatform::CheckCommBuffer(const VOID* buffer, UINTN size) {
  SmmPlatform* platform = active_;
  if (platform == nullptr) return EFI_NOT_READY;
  ++platform->commBufferChecks_;
  const UINTN address = reinterpret_cast<UINTN>(buffer);
  // Wrapping is tested first, so Overlaps is not asked about a range whose end lies below its
  // start: address 0xFFFFFFFFFFFFF000 with size 0x2000 would end at 0x1000.
  if (SmramAllocator::Wraps(address, size) || platform->smram_.Overlaps(address, size)) {
    ++platform->commBufferRefusals_;
    return EFI_ACCESS_DENIED;
  }
  return EFI_SUCCESS;
}

EFI_STATUS SmmPlatform::RegisterSmiHandler(EFI_SMM_HANDLER_ENTRY_POINT2 handler,
                                           const EFI_GUID* handlerType,
                                           EFI_HANDLE* dispatchHandle) {
  if (handler == nullptr || dispatchHandle == nullptr) return EFI_INVALID_PARAMETER;
  // Root, not the zeroed GUID, marks a handler registered without a type.
  SmiHandlerEntry entry{handler, handlerType == nullptr, {}, nullptr};
  if (handlerType != nullptr) entry.HandlerType = *handlerType;
  // Dispatch handles are distinct numbers, not addresses of objects: the first is 0x5A1000, the
  // next 0x5A1010. They must not be dereferenced.
  entry.DispatchHandle = reinterpret_cast<EFI_HANDLE>(nextDispatchHandle_);
  nextDispatchHandle_ += 0x10;
  smiHandlers_.push_back(entry);
  *dispatchHandle = entry.DispatchHandle;
  return EFI_SUCCESS;
}

std::size_t SmmPlatform::SmiHandlerCount(const EFI_GUID& handlerType) const {
  std::size_t count = 0;
  for (const SmiHandlerEntry& entry : smiHandlers_) {
    if (!entry.Root && GuidEquals(entry.HandlerType, handlerType)) ++count;
  }
  return count;
}

EFI_STATUS SmmPlatform::Communicate(const EFI_GUID& guid, void* buffer, UINTN size,
                                    UINTN* sizeAfter) {
  // This status survives only when no handler matches; each handler that runs overwrites it, so an
  // earlier handler's error is lost if a later one succeeds.
  EFI_STATUS status = EFI_NOT_FOUND;
  // One size is shared by all handlers of the call. If it starts at 0x100 and the first handler
  // sets it to 0x20, the second is given 0x20.
  UINTN commSize = size;
  // By index: a handler may register further handlers.
  for (std::size_t i = 0; i < smiHandlers_.size(); ++i) {
    // A copy, not a reference: a handler that registers another can make the vector reallocate
    // while this entry is in use.
    const SmiHandlerEntry entry = smiHandlers_[i];
    if (entry.Root || !GuidEquals(entry.HandlerType, guid)) continue;
    status = entry.Handler(entry.DispatchHandle, nullptr, buffer, &commSize);
  }
  // When no handler ran, this returns the size that was passed in.
  if (sizeAfter != nullptr) *sizeAfter = commSize;
  return status;
}

}  // namespace host
