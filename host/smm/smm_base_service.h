// The EFI_SMM_BASE2_PROTOCOL of the platform: tells a driver loaded by the SMM
// core that it runs in SMM and where the SMM system table is. The platform
// installs it in the boot-services protocol database, where drivers look for it
// with the boot services' LocateProtocol.
#pragma once

#include <cstdint>

#include "uefi/smm_base2.h"

namespace host {

class SmmBaseService {
 public:
  explicit SmmBaseService(EFI_SMM_SYSTEM_TABLE2& smst);
  SmmBaseService(const SmmBaseService&) = delete;
  SmmBaseService& operator=(const SmmBaseService&) = delete;

  // The interface to install; its functions answer from this object.
  EFI_SMM_BASE2_PROTOCOL* Protocol() { return &instance_.Protocol; }

  // What InSmm reports; TRUE from construction (the driver is loaded into SMM).
  // While it is FALSE, GetSmstLocation fails as it does outside SMM.
  void SetInSmm(bool inSmm) { inSmm_ = inSmm; }
  bool InSmm() const { return inSmm_; }

  std::uint64_t InSmmCalls() const { return inSmmCalls_; }
  std::uint64_t GetSmstLocationCalls() const { return getSmstLocationCalls_; }

 private:
  // The protocol comes first, so that the `This` a caller passes leads back here.
  struct Instance {
    EFI_SMM_BASE2_PROTOCOL Protocol;
    SmmBaseService* Owner;
  };

  // InSmm: *inSmram receives the flag.
  //   EFI_INVALID_PARAMETER  null `self` or `inSmram`
  static EFI_STATUS EFIAPI InSmmEntry(EFI_SMM_BASE2_PROTOCOL* self, BOOLEAN* inSmram);
  // GetSmstLocation: *smst receives the platform's SMST.
  //   EFI_INVALID_PARAMETER  null `self` or `smst`
  //   EFI_UNSUPPORTED        not in SMM
  static EFI_STATUS EFIAPI GetSmstLocationEntry(EFI_SMM_BASE2_PROTOCOL* self,
                                                EFI_SMM_SYSTEM_TABLE2** smst);

  Instance instance_;
  EFI_SMM_SYSTEM_TABLE2& smst_;
  bool inSmm_ = true;
  std::uint64_t inSmmCalls_ = 0;
  std::uint64_t getSmstLocationCalls_ = 0;
};

}  // namespace host
