// Appending an update record and linking it into the variable's chain.
#include "store/write_update_record.h"

#include "base/base_memory.h"
#include "base/little_endian.h"
#include "store/record_program.h"
#include "store/recover_failed_write.h"
#include "store/variable_auth_info.h"
#include "uefi/variable_attributes.h"

namespace {

bool Has(UINT32 attributes, UINT32 bit) { return (attributes & bit) != 0; }

// Whether the chain already stores the AuthStamp of `authInfo`.
bool SameStoredStamp(NvarRecord* head, const VariableStore* store,
                     const VariableAuthInfo* authInfo) {
  if (authInfo == nullptr) return true;
  VariableAuthInfo stored{};
  GetVariableAuthInfo(head, store, &stored);
  return CompareMem(stored.AuthStamp, authInfo->AuthStamp, AUTH_STAMP_SIZE) == 0;
}

}  // namespace

// An update keeps every attribute that the records store.
bool UpdateKeepsAttributes(const NvarRecord* head, const VariableStore* store, UINT32 attributes) {
  return ((head->Flags & NVAR_RUNTIME) != 0) == Has(attributes, EFI_VARIABLE_RUNTIME_ACCESS) &&
         ((store->Flags & STORE_NON_VOLATILE) != 0) == Has(attributes, EFI_VARIABLE_NON_VOLATILE) &&
         ((head->Flags & NVAR_HW_ERROR_RECORD) != 0) ==
             Has(attributes, EFI_VARIABLE_HARDWARE_ERROR_RECORD) &&
         ((head->Flags & NVAR_AUTH_WRITE) != 0) == Has(attributes, VARIABLE_AUTH_ATTRIBUTES);
}

EFI_STATUS WriteUpdateRecord(NvarRecord* head, UINTN nameSize, UINT32 attributes, UINTN dataSize,
                             const void* data, NvarRecord* chainRecord,
                             const VariableAuthInfo* authInfo, VariableStore* store,
                             const StoreAccessOps* ops) {
  if (!UpdateKeepsAttributes(head, store, attributes)) return EFI_INVALID_PARAMETER;
  // A chain whose last record already carries a link (one torn by a power cut
  // while it was programmed) cannot take another: its Next bits are no longer
  // erased. Only a rewrite of the store, which copies the present value, helps.
  if (RecordNext(chainRecord) != NVAR_NEXT_NONE) return EFI_OUT_OF_RESOURCES;
  UINTN oldSize = 0;
  const UINT8* old = GetRecordData(chainRecord, nameSize, store, &oldSize);
  if (old == nullptr) return EFI_ABORTED;
  const bool append = Has(attributes, EFI_VARIABLE_APPEND_WRITE);
  const bool authenticated = Has(attributes, VARIABLE_AUTH_ATTRIBUTES);
  if (!append && oldSize == dataSize && CompareMem(old, data, dataSize) == 0 &&
      (!authenticated || SameStoredStamp(head, store, authInfo))) {
    return EFI_SUCCESS;  // unchanged: costs no flash
  }
  // Nothing appended to an empty value would be a bare 10-byte header, below
  // the smallest valid record: readers would stop at it and lose sight of
  // every record after it. The value stays empty, so nothing is written.
  if (append && !authenticated && oldSize == 0 && dataSize == 0) return EFI_SUCCESS;
  const UINT8 flags = authenticated
                          ? NVAR_VALID | NVAR_DATA_ONLY | NVAR_AUTH_WRITE | NVAR_EXT_TRAILER
                          : NVAR_VALID | NVAR_DATA_ONLY;
  const UINTN trailer = authenticated ? NVAR_AUTH_UPDATE_EXT_SIZE : 0;
  if (dataSize > NVAR_MAX_SIZE) return EFI_OUT_OF_RESOURCES;
  const UINTN total = NVAR_HEADER_SIZE + dataSize + trailer + (append ? oldSize : 0);
  if (total > NVAR_MAX_SIZE || !RecordFits(store, total, 0)) return EFI_OUT_OF_RESOURCES;
  if (!RecordAreaErased(store, total, nullptr)) return EFI_OUT_OF_RESOURCES;

  UINT8* const start = store->FreeStart;
  RecordProgram program(ops, start);
  bool linking = false;
  if (!ops->BeginWrite(ops, store->Base, store->Size)) program.Fail();
  // Until the signature, a cut leaves an unsigned record that readers step
  // over; between signature and link, the previous record stays current.
  const NvarRecord header = UnsignedHeader(total, flags);
  program.Put(start, &header, sizeof(header));
  UINT8* at = start + NVAR_HEADER_SIZE;
  if (append) {
    program.Put(at, old, oldSize);
    at += oldSize;
  }
  program.Put(at, data, dataSize);
  at += dataSize;
  if (authenticated) {
    static constexpr VariableAuthInfo kNone{};
    const VariableAuthInfo* info = authInfo != nullptr ? authInfo : &kNone;
    const UINT8 extFlags = 0;
    const UINT8 extSize[2] = {NVAR_AUTH_UPDATE_EXT_SIZE, 0};
    program.Put(at, &extFlags, 1);
    program.Put(at + 1, info->AuthStamp, AUTH_STAMP_SIZE);
    program.Put(at + NVAR_AUTH_UPDATE_EXT_SIZE - 2, extSize, 2);
  }
  const UINT32 signature = NVAR_SIGNATURE;
  program.Put(start, &signature, sizeof(signature));
  if (program.Ok()) {
    // The link makes the new record current. Its three bytes are programmed in
    // one write; a cut inside it leaves a Next that points nowhere valid or
    // before the record's end, and the chain still ends at the old record.
    linking = true;
    const UINTN distance = AddressOf(start) - AddressOf(chainRecord);
    UINT8 next[3];
    WriteLe24(next, static_cast<UINT32>(distance));
    program.PutOutside(RecordBytes(chainRecord) + offsetof(NvarRecord, Next), next, 3);
  }
  (void)ops->EndWrite(ops, store->Base, store->Size);

  if (!program.Ok()) {
    RecoverFailedWrite(store, program.Reached(), total, linking ? chainRecord : head);
    return EFI_DEVICE_ERROR;
  }
  store->FreeStart = start + total;
  store->LastRecordSize = static_cast<UINT16>(total);
  return EFI_SUCCESS;
}
