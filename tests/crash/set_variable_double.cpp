/*
 * Takes one write request through lookup, recovery, the append in place and, if that is not
 * possible, reclaim; Apply makes the same change to a StoreModel, so a test can compare store and
 * model. Both ask IsDelete first, which keeps them agreed on what counts as a deletion.
 * gStateBlock.MainStore has to be set up before a write.
 */
#include "tests/crash/set_variable_double.h"

#include <cstring>

#include "maintenance/reclaim.h"
#include "maintenance/store_recovery.h"
#include "maintenance/store_rewrite.h"
#include "store/delete_record.h"
#include "store/state_block.h"
#include "store/variable_auth_info.h"
#include "store/variable_lookup.h"
#include "store/write_head_record.h"
#include "store/write_update_record.h"
#include "uefi/variable_attributes.h"

namespace crash {
namespace {

// Empty data deletes unless APPEND_WRITE is set; a request without BOOTSERVICE_ACCESS deletes even
// if it carries data.
bool IsDelete(const WriteRequest& request) {
  return ((request.Attributes & EFI_VARIABLE_APPEND_WRITE) == 0 && request.Data.empty()) ||
         (request.Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0;
}

}  // namespace

EFI_STATUS SetVariableDouble(const WriteRequest& request) {
  VariableStore* store = gStateBlock.MainStore;
  const CHAR16* name = reinterpret_cast<const CHAR16*>(request.Name.c_str());
  const EFI_GUID* guid = &request.Guid;

  // The occurrence a write must update; looked up again after a reload,
  // which may have moved every record.
  UINTN nameSize = 0;
  NvarRecord* head = nullptr;
  NvarRecord* current = nullptr;
  // A status that is neither an error nor EFI_SUCCESS makes the pointers just found stale, so the
  // lookup runs once more. If the second pass does not end in EFI_SUCCESS either, the write gives
  // up rather than loop.
  for (int pass = 0;; ++pass) {
    head = current = nullptr;
    VariableStore* found = nullptr;
    (void)FindVariable(name, guid, &nameSize, nullptr, nullptr, nullptr, &head, &current, &found);
    const EFI_STATUS verified = VerifyAndRecoverStore(store);
    if (EFI_ERROR(verified)) return verified;
    if (verified == EFI_SUCCESS) break;
    if (pass == 1) return EFI_DEVICE_ERROR;
  }
  const bool ready = IsReadyForAppend(store);

  if (IsDelete(request)) {
    if (head == nullptr) return EFI_NOT_FOUND;
    return DeleteVariableRecords(head, name, guid, store);
  }

  VariableAuthInfo info{};
  const UINT8* existing = nullptr;
  UINTN existingSize = 0;
  if (head != nullptr) {
    GetVariableAuthInfo(head, store, &info);
    existing = GetRecordData(current, nameSize, store, &existingSize);
  }
  // Has to follow GetVariableAuthInfo, so that the request's stamp replaces the stored one.
  if (request.AuthStamp) std::memcpy(info.AuthStamp, request.AuthStamp->data(), AUTH_STAMP_SIZE);

  // Stays EFI_SUCCESS when the store is not ready: no append is tried, and reclaim gets that
  // status.
  EFI_STATUS status = EFI_SUCCESS;
  if (ready) {
    status = head != nullptr
                 ? WriteUpdateRecord(head, nameSize, request.Attributes, request.Data.size(),
                                     request.Data.data(), current, &info, store, store->Ops)
                 : WriteHeadRecord(name, guid, request.Attributes, request.Data.size(),
                                   request.Data.data(), store, nullptr, &info, nullptr, 0);
    // A device error leads to reclaim only if it left the store unfit for appending; otherwise the
    // caller gets the error.
    const bool reclaim = status == EFI_OUT_OF_RESOURCES ||
                         (status == EFI_DEVICE_ERROR && !IsReadyForAppend(store));
    if (!reclaim) return status;
  }
  const ReclaimRequest reclaim{status,        store, head, name, guid, request.Attributes,
                               request.Data.size(), request.Data.data(), existing, existingSize,
                               &info};
  return ReclaimForWrite(reclaim);
}

void Apply(const WriteRequest& request, StoreModel& model) {
  if (IsDelete(request)) {
    model.Erase(request.Name, request.Guid);
    return;
  }
  const VariableValue* old = model.Find(request.Name, request.Guid);
  // Starting from the old value keeps its stamp and digest when the request brings no stamp.
  VariableValue value = old != nullptr ? *old : VariableValue{};
  value.Attributes = request.Attributes & ~EFI_VARIABLE_APPEND_WRITE;
  // An append to a variable that does not exist is a plain set; the APPEND_WRITE bit itself is not
  // kept in the model.
  if ((request.Attributes & EFI_VARIABLE_APPEND_WRITE) != 0 && old != nullptr) {
    value.Data.insert(value.Data.end(), request.Data.begin(), request.Data.end());
  } else {
    value.Data = request.Data;
  }
  if (request.AuthStamp) value.AuthStamp = *request.AuthStamp;
  model.Set(request.Name, request.Guid, value);
}

}  // namespace crash
