// Copying a store's live variables through a filter.
#include "maintenance/store_copy.h"

#include "base/base_memory.h"
#include "maintenance/copy_index.h"
#include "maintenance/keep_filters.h"
#include "maintenance/maintenance_state.h"
#include "maintenance/memory_store_access.h"
#include "store/copy_variable.h"
#include "store/scratch_pool.h"
#include "store/record_match.h"
#include "store/record_read.h"
#include "store/record_walk.h"
#include "store/store_navigation.h"
#include "store/stored_name.h"

namespace {

// Copies live variables between stores in one walk over the source's active records. Each record
// is looked up in a CopyIndex, offered to the filter and written unless the index shows that the
// target holds it. Extra copies run after a walk without error, through two callbacks that take no
// context argument and so find source, target and index in gMaintenance.Copy. That state points at
// a local index, so it is set just around the calls that need it.
EFI_STATUS GetFromSource(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                         UINT32* Attributes, UINTN* DataSize, void* Data) {
  const CopyInProgress& copy = gMaintenance.Copy;
  if (copy.Source == nullptr) return EFI_UNSUPPORTED;
  // A null Data passes when *DataSize is 0, so a caller can ask without supplying a buffer.
  if (VariableName == nullptr || VendorGuid == nullptr || DataSize == nullptr ||
      (Data == nullptr && *DataSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  const CopyIndexEntry* entry = copy.Index->Find(VariableName, VendorGuid);
  NvarRecord* head = entry != nullptr ? entry->SourceRecord(copy.Source) : nullptr;
  if (head == nullptr) return EFI_NOT_FOUND;
  const StoredName stored(head);
  return ReadRecordData(head, stored.SizeWithTerminator(static_cast<UINTN>(stored.Length())),
                        Attributes, DataSize, Data, copy.Source);
}

// Copies the variable of `entry` unless the target holds it already.
EFI_STATUS CopyIndexed(const CHAR16* name, const EFI_GUID* guid, CopyIndexEntry* entry,
                       const VariableStore* source, VariableStore* target) {
  if (entry == nullptr) return EFI_NOT_FOUND;
  if (entry->InTarget()) return EFI_ALREADY_STARTED;  // the first copy wins
  NvarRecord* head = entry->SourceRecord(source);
  if (head == nullptr) return EFI_NOT_FOUND;
  const EFI_STATUS status = CopyVariableRecord(name, guid, head, source, target);
  // Marked after a successful write only, so a failed variable can be tried again, while a repeat
  // after success gets EFI_ALREADY_STARTED.
  if (!EFI_ERROR(status)) entry->MarkCopied();
  return status;
}

// Shares the index with the walk, so a variable the walk copied is not written twice. The filter
// is not asked here: an extra copy can bring over a variable it refused.
EFI_STATUS CopyFromSource(const CHAR16* VariableName, const EFI_GUID* VendorGuid) {
  const CopyInProgress& copy = gMaintenance.Copy;
  if (copy.Source == nullptr || copy.Target == nullptr) return EFI_UNSUPPORTED;
  if (VariableName == nullptr || VendorGuid == nullptr) return EFI_INVALID_PARAMETER;
  return CopyIndexed(VariableName, VendorGuid, copy.Index->Find(VariableName, VendorGuid),
                     copy.Source, copy.Target);
}

// These two statuses let the walk go on; any other error, such as a full target, ends it.
bool Skippable(EFI_STATUS status) { return status == EFI_NOT_FOUND || status == EFI_ALREADY_STARTED; }

// The source's variables in record order, each named in `name` (a buffer as
// large as the source store) for the filter and the writer. A record without a
// findable name, or with an empty one, is not a variable anyone can ask for.
EFI_STATUS CopyEachVariable(const VariableStore* source, VariableStore* target, CopyFilter filter,
                            const void* context, CopyIndex& index, CHAR16* name) {
  for (NvarRecord* r = FirstActiveRecord(source); r != nullptr; r = NextActiveRecord(r, source)) {
    INTN length = 0;
    const UINT8* recordGuid = nullptr;
    CopyIndexEntry* entry = index.MeetSourceRecord(r, &length, &recordGuid);
    const StoredName stored(r);
    if (entry == nullptr || length == 0) continue;
    // The name buffer has source->Size bytes. With 4096, a length of 2047 just fits: 2 * (2047 +
    // 1) = 4096.
    if (2 * (static_cast<UINT64>(length) + 1) > source->Size) return EFI_BUFFER_TOO_SMALL;
    // Runs to `length` inclusive to take the terminator too, the + 1 in the check above.
    for (INTN i = 0; i <= length; ++i) name[i] = stored.At(static_cast<UINTN>(i));
    EFI_GUID guid;
    // recordGuid is a plain byte pointer into the record, so the GUID is copied out rather than
    // read in place through a cast.
    CopyMem(&guid, recordGuid, sizeof(guid));
    if (filter != nullptr && !filter(context, name, &guid)) continue;
    const EFI_STATUS copied = CopyIndexed(name, &guid, entry, source, target);
    if (EFI_ERROR(copied) && !Skippable(copied)) return copied;
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS CreateMemoryStore(VariableStore* store, UINT64 size, UINT32 headerSize, UINT8 flags) {
  UINT8* base = static_cast<UINT8*>(AcquireScratch(size));
  if (base == nullptr) return EFI_OUT_OF_RESOURCES;
  ZeroMem(store, sizeof(*store));
  store->Base = base;
  store->Size = size;
  // 0xFF is the erased state that IsReadyForAppend expects at the free space.
  SetMem(base, size, 0xFF);
  store->Flags = flags;
  store->Ops = &MemoryStoreAccess;
  store->HeaderSize = headerSize;
  // Callers that then overwrite the whole image must run this again, followed by FinishStoreScan.
  InitStoreNavigation(store);
  return EFI_SUCCESS;
}

EFI_STATUS CopyStoreVariables(const VariableStore* source, VariableStore* target,
                              CopyFilter filter, const void* context,
                              ExtraCopies extraCopies) {
  CHAR16* name = static_cast<CHAR16*>(AcquireScratch(source->Size));
  if (name == nullptr) return EFI_OUT_OF_RESOURCES;
  // A filter may ask what the defaults stores hold (IsDefaultsBacked): the
  // index keeps room to answer that too.
  CopyIndex index;
  EFI_STATUS status =
      index.Open(source, target, filter != nullptr ? DefaultsStoresUsedBytes() : 0);
  if (EFI_ERROR(status)) {
    ReleaseScratch(name);
    return status;
  }
  if (filter != nullptr) gMaintenance.Copy.FilterIndex = &index;
  status = CopyEachVariable(source, target, filter, context, index, name);
  // Cleared on failure as well, because `index` dies with this function.
  gMaintenance.Copy.FilterIndex = nullptr;
  if (!EFI_ERROR(status) && extraCopies != nullptr) {
    gMaintenance.Copy = {source, target, &index, nullptr};
    // An error here becomes the result, but variables already copied stay in the target.
    status = extraCopies(GetFromSource, CopyFromSource);
    gMaintenance.Copy = {};
  }
  index.Close();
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
    // The caller owns no image after an error, so RepairTornLinks can return without releasing
    // one.
    ReleaseScratch(target->Base);
    target->Base = nullptr;
  }
  return status;
}
