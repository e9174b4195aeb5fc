// One emulated PI SMM platform: SMRAM, the protocol database, the SMM and system
// configuration tables, the status-code recorder, the port bus with its CMOS
// (and, when asked for, a Super I/O chip with the delay port), ConvertPointer,
// the signature service on OpenSSL, the setting override provider, and the UEFI/PI tables whose slots reach them.
//
// The boot side that an SMM driver meets while it starts: a second protocol
// database for the boot services (EFI_SMM_BASE2_PROTOCOL and the firmware
// volumes live there), the boot pool, the DXE services with their memory-space
// map, a HOB list when one is published, and the SMM runtime-services table
// that SMM code calls in place of the system table's.
//
// Constructing a platform puts every driver global back to its boot value and
// binds gPlatform (system table, boot and runtime services, SMST, status code)
// and gEmulatedPortBus to it; destroying it unbinds them. The table services are
// EFIAPI functions without a context pointer, so they reach the one active
// platform: only one may exist at a time. A test boots several machines by
// creating them one after the other.
#pragma once

#include "host/smm/boot_pool.h"
#include "host/smm/cmos_device.h"
#include "host/smm/configuration_table.h"
#include "host/smm/firmware_volume.h"
#include "host/smm/hob_list.h"
#include "host/smm/memory_space_map.h"
#include "host/smm/pointer_converter.h"
#include "host/smm/port_bus.h"
#include "host/smm/protocol_database.h"
#include "host/smm/setting_override_provider.h"
#include "host/smm/smm_base_service.h"
#include "host/smm/smram_allocator.h"
#include "host/smm/status_code_recorder.h"
#include "host/smm/super_io_device.h"
#include "host/signature/host_signature_service.h"
#include "platform/comm_buffer_check.h"
#include "uefi/dxe_services.h"
#include "uefi/smm_system_table.h"

#include <cstddef>
#include <cstdint>
#include <vector>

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
  // Installs the CommBufferCheckProtocol (see InstallCommBufferCheck()).
  bool InstallCommBufferCheck = false;
  // Installs the SignatureServiceProtocol (see InstallSignatureService()).
  bool InstallSignatureService = false;
  // The smallest RSA key the signature service accepts from a signer, in bits
  // (host/signature/signer_key_floor.h gives the range).
  unsigned MinSignerKeyBits = kDefaultMinSignerKeyBits;
  // Registers the SettingOverrideProtocol (see InstallSettingOverride()).
  bool InstallSettingOverride = false;
  // Installs EFI_SMM_BASE2_PROTOCOL in the boot-services protocol database;
  // without it the driver finds no way into SMM.
  bool InstallSmmBase2 = true;
  // Publishes SmmRuntimeServices() in the SMM configuration table under
  // SmmRuntimeServicesTableGuid; without it SMM code keeps the system table's.
  bool PublishSmmRuntimeServices = true;
  // Publishes the DXE services table in the system configuration table.
  bool PublishDxeServices = true;
};

class SmmPlatform {
 public:
  // Throws std::logic_error when another platform is alive, and
  // std::invalid_argument for a MinSignerKeyBits out of range.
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

  // ---- The boot side -------------------------------------------------------

  // The protocol database of the boot services, apart from the SMM one.
  ProtocolDatabase& BootProtocols() { return bootProtocols_; }
  // Memory of the boot services' AllocatePool/AllocatePages: host heap, never SMRAM.
  BootPool& BootMemory() { return bootPool_; }
  // Boot-pool blocks not yet freed, such as a handle or section buffer a driver kept.
  std::size_t BootPoolLiveCount() const { return bootPool_.LivePoolCount(); }

  // EFI_SMM_BASE2_PROTOCOL (installed unless the options say otherwise).
  SmmBaseService& SmmBase() { return smmBase_; }
  void SetInSmm(bool inSmm) { smmBase_.SetInSmm(inSmm); }

  // Memory-space ranges that GetMemorySpaceDescriptor describes; none at first.
  MemorySpaceMap& MemorySpaces() { return memorySpaces_; }
  // Throws std::invalid_argument as MemorySpaceMap::Add.
  void AddMemorySpace(EFI_PHYSICAL_ADDRESS base, UINT64 length, EFI_GCD_MEMORY_TYPE type) {
    memorySpaces_.Add(base, length, type);
  }

  // Puts `list` in the system configuration table under EFI_HOB_LIST_GUID,
  // replacing a list published before. The list must outlive the platform or
  // be withdrawn first.
  void PublishHobList(HobList& list);
  // Removes the HOB list entry, if any: a machine that hands over no HOBs.
  void WithdrawHobList();

  // Installs `volume`'s EFI_FIRMWARE_VOLUME2_PROTOCOL on a new handle in the
  // boot-services protocol database; volumes are found in installation order.
  // The volume must stay alive while code may reach it. Returns the handle.
  EFI_HANDLE InstallFirmwareVolume(EmulatedFirmwareVolume& volume);

  // Installs EFI_SMM_END_OF_DXE_PROTOCOL (no interface) on a new handle in the
  // SMM protocol database, which runs the notifications registered for it.
  // Once per platform; a second call does nothing.
  void SignalEndOfDxe();
  bool EndOfDxeSignalled() const { return endOfDxeSignalled_; }

  // Installs EFI_SMM_READY_TO_LOCK_PROTOCOL (no interface) the same way, after
  // end of DXE (signalled first when it was not), as a boot reaches the two.
  // Once per platform, as SMM is locked once per boot; a second call does nothing.
  void SignalSmmReadyToLock();
  bool SmmReadyToLockSignalled() const { return readyToLockSignalled_; }

  // SmiHandlerRegister. A null `handlerType` registers a root handler, which
  // Communicate never calls.
  //   EFI_INVALID_PARAMETER  null `handler` or `dispatchHandle`
  EFI_STATUS RegisterSmiHandler(EFI_SMM_HANDLER_ENTRY_POINT2 handler, const EFI_GUID* handlerType,
                                EFI_HANDLE* dispatchHandle);
  std::size_t SmiHandlerCount(const EFI_GUID& handlerType) const;

  // Delivers a communication as the SMM core does: every handler registered for
  // `guid` is called, in registration order, with its dispatch handle, no
  // context, `buffer` and a pointer to a copy of `size`; `sizeAfter` (when
  // given) receives that copy after the last handler.
  //   EFI_NOT_FOUND  no handler is registered for `guid`; else the last handler's status
  EFI_STATUS Communicate(const EFI_GUID& guid, void* buffer, UINTN size,
                         UINTN* sizeAfter = nullptr);

  // Installs the CommBufferCheckProtocol on a handle of its own: its CheckBuffer
  // refuses any buffer that overlaps the emulated SMRAM or wraps the address
  // space. Once per platform; a second call does nothing.
  void InstallCommBufferCheck();

  // Installs SignatureServiceProtocol, SignatureService()'s, on a handle of its
  // own, which runs the notifications registered for it: a platform may
  // install it after the variable driver has started. Once per platform; a
  // second call does nothing.
  void InstallSignatureService();
  bool SignatureServiceInstalled() const { return signatureServiceInstalled_; }
  // The service behind the protocol, installed or not, with its call counts.
  HostSignatureService& SignatureService() { return signatureService_; }

  // Registers SettingOverride()'s protocol in the SMM configuration table
  // under SettingOverrideProtocolGuid, where SMM code looks it up at every
  // use; WithdrawSettingOverride() takes the entry out again.
  void InstallSettingOverride();
  void WithdrawSettingOverride();
  bool SettingOverrideInstalled() const {
    return smmConfiguration_.Find(SettingOverrideProtocolGuid).has_value();
  }
  // The provider behind the protocol, registered or not, with its items and records.
  SettingOverrideProvider& SettingOverride() { return settingOverride_; }

  // Calls of the CommBufferCheckProtocol's CheckBuffer, and how many it refused.
  std::uint64_t CommBufferChecks() const { return commBufferChecks_; }
  std::uint64_t CommBufferRefusals() const { return commBufferRefusals_; }

  EFI_SMM_SYSTEM_TABLE2& Smst() { return smst_; }
  EFI_SYSTEM_TABLE& SystemTable() { return systemTable_; }
  EFI_BOOT_SERVICES& BootServices() { return bootServices_; }
  EFI_RUNTIME_SERVICES& RuntimeServices() { return runtimeServices_; }
  // The runtime-services table of SMM code; its variable slots start null.
  EFI_RUNTIME_SERVICES& SmmRuntimeServices() { return smmRuntimeServices_; }
  DXE_SERVICES& DxeServices() { return dxeServices_; }

 private:
  static inline SmmPlatform* active_ = nullptr;
  static EFI_STATUS EFIAPI CheckCommBuffer(const VOID* buffer, UINTN size);

  struct SmiHandlerEntry {
    EFI_SMM_HANDLER_ENTRY_POINT2 Handler;
    bool Root;
    EFI_GUID HandlerType;
    EFI_HANDLE DispatchHandle;
  };

  // The tables come first: the configuration tables publish into them.
  EFI_SMM_SYSTEM_TABLE2 smst_{};
  EFI_SYSTEM_TABLE systemTable_{};
  EFI_BOOT_SERVICES bootServices_{};
  EFI_RUNTIME_SERVICES runtimeServices_{};
  EFI_RUNTIME_SERVICES smmRuntimeServices_{};
  DXE_SERVICES dxeServices_{};

  SmramAllocator smram_;
  ProtocolDatabase protocols_;
  ConfigurationTable smmConfiguration_;
  ConfigurationTable systemConfiguration_;
  StatusCodeRecorder statusCodes_;
  PortBus ports_;
  CmosDevice cmos_;
  SuperIoDevice superIo_;
  PointerConverter pointerConversion_;
  ProtocolDatabase bootProtocols_;
  BootPool bootPool_;
  SmmBaseService smmBase_;
  MemorySpaceMap memorySpaces_;
  bool endOfDxeSignalled_ = false;
  bool readyToLockSignalled_ = false;
  std::vector<SmiHandlerEntry> smiHandlers_;
  std::uintptr_t nextDispatchHandle_ = 0x5A1000;
  CommBufferCheckProtocol commBufferCheck_{};
  std::uint64_t commBufferChecks_ = 0;
  std::uint64_t commBufferRefusals_ = 0;
  HostSignatureService signatureService_;
  bool signatureServiceInstalled_ = false;
  SettingOverrideProvider settingOverride_;
};

}  // namespace host
