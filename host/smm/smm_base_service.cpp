/*
 * Answers whether the caller runs in SMM and where the SMM system table is, from a flag and a
 * reference held by the service. Calls are counted before the remaining checks, so most refused
 * ones count too.
 */
#include "host/smm/smm_base_service.h"

namespace host {

SmmBaseService::SmmBaseService(EFI_SMM_SYSTEM_TABLE2& smst)
    : instance_{{&SmmBaseService::InSmmEntry, &SmmBaseService::GetSmstLocationEntry}, this},
      smst_(smst) {}

EFI_STATUS EFIAPI SmmBaseService::InSmmEntry(EFI_SMM_BASE2_PROTOCOL* self, BOOLEAN* inSmram) {
  if (self == nullptr) return EFI_INVALID_PARAMETER;
  // The cast holds only for the pointer that Protocol() returns; a copied protocol structure has
  // no Owner behind it.
  SmmBaseService& service = *reinterpret_cast<Instance*>(self)->Owner;
  ++service.inSmmCalls_;
  if (inSmram == nullptr) return EFI_INVALID_PARAMETER;
  *inSmram = service.inSmm_ ? 1 : 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmmBaseService::GetSmstLocationEntry(EFI_SMM_BASE2_PROTOCOL* self,
                                                       EFI_SMM_SYSTEM_TABLE2** smst) {
  if (self == nullptr) return EFI_INVALID_PARAMETER;
  SmmBaseService& service = *reinterpret_cast<Instance*>(self)->Owner;
  ++service.getSmstLocationCalls_;
  if (smst == nullptr) return EFI_INVALID_PARAMETER;
  if (!service.inSmm_) return EFI_UNSUPPORTED;
  *smst = &service.smst_;
  return EFI_SUCCESS;
}

}  // namespace host
