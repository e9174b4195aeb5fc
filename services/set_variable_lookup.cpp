// SetVariableCore's lookup: which record a write updates, which store it goes
// to, and the value and authentication state it starts from.
#include "services/set_variable_lookup.h"

#include "maintenance/store_recovery.h"
#include "services/set_variable_steps.h"
#include "base/base_memory.h"
#include "store/driver_flags.h"
#include "store/record_match.h"
#include "store/state_block.h"
#include "store/variable_auth_info.h"
#include "store/variable_lookup.h"
#include "uefi/variable_attributes.h"

namespace {

constexpr int kLookupPasses = 2;

bool Has(UINT32 attributes, UINT32 bit) { return (attributes & bit) != 0; }

// The store that the attributes name: main for non-volatile, else volatile.
VariableStore* NamedStore(UINT32 attributes) {
  return Has(attributes, EFI_VARIABLE_NON_VOLATILE) ? gStateBlock.MainStore
                                                    : gStateBlock.VolatileStore;
}

void TakeExistingValue(NvarRecord* current, UINTN nameSize, const VariableStore* store,
                       WriteTarget* target) {
  UINTN size = 0;
  const UINT8* data = current == nullptr ? nullptr : GetRecordData(current, nameSize, store, &size);
  target->ExistingData = data;
  target->ExistingSize = data == nullptr ? 0 : size;
}

EFI_STATUS LookUpOnce(WriteOrigin origin, const CHAR16* name, const EFI_GUID* guid,
                      UINT32 attributes, WriteTarget* target) {
  ZeroMem(target, sizeof(*target));
  UINTN nameSize = 0;
  NvarRecord* current = nullptr;
  NvarRecord* writableHead = nullptr;
  NvarRecord* writableCurrent = nullptr;
  VariableStore* writableStore = nullptr;
  const bool found =
      FindVariable(name, guid, &nameSize, &target->EffectiveHead, &current, &target->EffectiveStore,
                   &writableHead, &writableCurrent, &writableStore);
  const bool bootService = Has(attributes, EFI_VARIABLE_BOOTSERVICE_ACCESS);
  if (found && writableHead != nullptr) {
    if (RuntimeRulesApply(origin) && RuntimeFilterInForce() &&
        (writableHead->Flags & NVAR_RUNTIME) == 0) {
      return EFI_INVALID_PARAMETER;
    }
    // A variable moves between the volatile and the non-volatile store only by
    // being deleted first.
    if (bootService && writableStore != NamedStore(attributes)) return EFI_INVALID_PARAMETER;
    // The lookup's name size is that of the first occurrence, which may be a
    // defaults record storing the name in the other encoding. (The match
    // cannot fail: the lookup found the record by it.)
    UINTN writableNameSize = nameSize;
    if (writableHead != target->EffectiveHead &&
        !MatchRecord(writableHead, name, guid, &writableNameSize, writableStore)) {
      return EFI_DEVICE_ERROR;
    }
    target->Store = writableStore;
    target->WritableHead = writableHead;
    target->WritableCurrent = writableCurrent;
    target->WritableNameSize = writableNameSize;
    GetVariableAuthInfo(writableHead, writableStore, &target->AuthInfo);
    TakeExistingValue(writableCurrent, writableNameSize, writableStore, target);
  } else if (found) {
    // Only a defaults store holds it: a default cannot be shadowed by a
    // volatile variable.
    if (bootService && !Has(attributes, EFI_VARIABLE_NON_VOLATILE)) return EFI_INVALID_PARAMETER;
    target->Store = NamedStore(attributes);
    GetVariableAuthInfo(target->EffectiveHead, target->EffectiveStore, &target->AuthInfo);
    TakeExistingValue(current, nameSize, target->EffectiveStore, target);
  } else {
    target->Store = NamedStore(attributes);
  }
  return target->Store == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

}  // namespace

EFI_STATUS LocateWriteTarget(WriteOrigin origin, const CHAR16* name, const EFI_GUID* guid,
                             UINT32 attributes, WriteTarget* target) {
  for (int pass = 0; pass < kLookupPasses; ++pass) {
    EFI_STATUS status = LookUpOnce(origin, name, guid, attributes, target);
    if (EFI_ERROR(status)) return status;
    status = VerifyAndRecoverStore(target->Store);
    if (EFI_ERROR(status)) return status;
    if (status == EFI_SUCCESS) return EFI_SUCCESS;
    // A warning: the store was reloaded from its medium and its records may
    // have moved, so every pointer of this pass is stale.
  }
  return EFI_DEVICE_ERROR;
}
