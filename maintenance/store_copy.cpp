// Copying a store's live variables through a filter.
#include "maintenance/store_copy.h"

#include "base/base_memory.h"
#include "maintenance/maintenance_state.h"
#include "maintenance/memory_store_access.h"
#include "store/copy_variable.h"
#include "store/scratch_pool.h"
#include "store/store_enumeration.h"
#include "store/store_navigation.h"
#include "store/variable_lookup.h"

namespace {

EFI_STATUS GetFromSource(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                         UINT32* Attributes, UINTN* DataSize, void* Data) {
  const VariableStore* source = gMaintenance.Copy.Source;
  if (source == nullptr) return EFI_UNSUPPORTED;
  if (VariableName == nullptr) return EFI_INVALID_PARAMETER;
  return GetVariableFromStore(VariableName, VendorGuid, Attributes, DataSize, Data, source,
                              nullptr);
}

EFI_STATUS CopyFromSource(const CHAR16* VariableName, const EFI_GUID* VendorGuid) {
  const CopyInProgress& copy = gMaintenance.Copy;
  if (copy.Source == nullptr || copy.Target == nullptr) return EFI_UNSUPPORTED;
  return CopyVariable(VariableName, VendorGuid, copy.Source, copy.Target);
}

bool Skippable(EFI_STATUS status) { return status == EFI_NOT_FOUND || status == EFI_ALREADY_STARTED; }

}  // namespace

EFI_STATUS CreateMemoryStore(VariableStore* store, UINT64 size, UINT32 headerSize, UINT8 flags) {
  UINT8* base = static_cast<UINT8*>(AcquireScratch(size));
  if (base == nullptr) return EFI_OUT_OF_RESOURCES;
  ZeroMem(store, sizeof(*store));
  store->Base = base;
  store->Size = size;
  SetMem(base, size, 0xFF);
  store->Flags = flags;
  store->Ops = &MemoryStoreAccess;
  store->HeaderSize = headerSize;
  InitStoreNavigation(store);
  return EFI_SUCCESS;
}

EFI_STATUS CopyStoreVariables(const VariableStore* source, VariableStore* target,
                              CopyFilter filter, const void* context,
                              ExtraCopies extraCopies) {
  CHAR16* name = static_cast<CHAR16*>(AcquireScratch(source->Size));
  if (name == nullptr) return EFI_OUT_OF_RESOURCES;
  name[0] = 0;
  EFI_GUID guid{};
  // The enumeration walks the source's own cursor; a copy never writes the source.
  auto* walked = const_cast<VariableStore*>(source);
  EFI_STATUS status;
  for (;;) {
    UINTN nameSize = source->Size;
    status = GetNextVariableInStore(&nameSize, name, &guid, walked);
    if (EFI_ERROR(status)) break;
    if (filter != nullptr && !filter(context, name, &guid)) continue;
    const EFI_STATUS copied = CopyVariable(name, &guid, source, target);
    if (EFI_ERROR(copied) && !Skippable(copied)) {
      ReleaseScratch(name);
      return copied;
    }
  }
  status = Skippable(status) ? EFI_SUCCESS : status;
  if (!EFI_ERROR(status) && extraCopies != nullptr) {
    gMaintenance.Copy = {source, target};
    status = extraCopies(GetFromSource, CopyFromSource);
    gMaintenance.Copy = {};
  }
  ReleaseScratch(name);
  return status;
}

EFI_STATUS CopyIntoNewMemoryStore(const VariableStore* source, CopyFilter filter,
                                  const void* context, VariableStore* target,
                                  ExtraCopies extraCopies) {
  EFI_STATUS status = CreateMemoryStore(target, source->Size, source->HeaderSize, source->Flags);
  if (EFI_ERROR(status)) return status;
  status = CopyStoreVariables(source, target, filter, context, extraCopies);
  if (EFI_ERROR(status)) {
    ReleaseScratch(target->Base);
    target->Base = nullptr;
  }
  return status;
}
