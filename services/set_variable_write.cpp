// SetVariableCore's store changes: delete, update record, new head record, and
// the hand-off to ReclaimForWrite when a write cannot be appended in place.
#include "services/set_variable_write.h"

#include "maintenance/keep_filters.h"
#include "maintenance/reclaim.h"
#include "maintenance/store_rewrite.h"
#include "services/defaults_image_check.h"
#include "services/set_variable_cache_updates.h"
#include "services/set_variable_parameters.h"
#include "services/set_variable_steps.h"
#include "base/base_memory.h"
#include "store/delete_record.h"
#include "store/write_head_record.h"
#include "store/write_update_record.h"
#include "uefi/variable_attributes.h"

namespace {

bool IsAppend(const SetVariableRequest& request) {
  return (request.Attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
}

// A plain write of exactly the bytes the variable holds now, and of the
// AuthStamp it holds.
bool ValueUnchanged(const SetVariableRequest& request, const WriteTarget& target) {
  return !IsAppend(request) && !request.StampChanged && target.ExistingData != nullptr &&
         target.ExistingSize == request.DataSize &&
         CompareMem(target.ExistingData, request.Data, request.DataSize) == 0;
}

// Every stored value must stay copyable as one head record, or no compaction
// (reclaim, QueryVariableInfo) could copy the variable. An update record
// carries neither GUID nor name and could hold a value its head record
// cannot; an append's whole new value counts.
bool FitsHeadRecord(const SetVariableRequest& request, const WriteTarget& target) {
  const UINT64 valueSize = IsAppend(request) ? UINT64{target.ExistingSize} + request.DataSize
                                             : UINT64{request.DataSize};
  const UINT64 record = HeadRecordSize(request.Name, request.Guid, request.Attributes, valueSize,
                                       target.Store, target.WritableHead);
  return record <= NVAR_MAX_SIZE;
}

EFI_STATUS DeleteVariable(const SetVariableRequest& request, const WriteTarget& target) {
  // A value held only by a defaults store cannot be deleted.
  if (target.WritableHead == nullptr) return EFI_NOT_FOUND;
  if (RuntimeRulesApply(request.Origin) && (target.Store->Flags & STORE_NON_VOLATILE) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (IsDefaultsImageName(request.Name, request.Guid)) return EFI_WRITE_PROTECTED;
  if (target.Store->Ops == nullptr) return EFI_UNSUPPORTED;
  if (EFI_ERROR(DeleteVariableRecords(target.WritableHead, request.Name, request.Guid,
                                      target.Store))) {
    return EFI_DEVICE_ERROR;
  }
  AfterVariableDeleted(request, target);
  return EFI_SUCCESS;
}

// Sets *reclaim instead of writing when the store cannot take a record now.
EFI_STATUS UpdateVariable(const SetVariableRequest& request, WriteTarget& target, bool ready,
                          bool defaultsImage, bool* reclaim) {
  if (!ready) {
    // The reclaim writes a fresh head record and would take any attributes:
    // hold it to what an update record must keep, and spare the store a
    // rewrite for a value that does not change.
    if (!UpdateKeepsAttributes(target.WritableHead, target.Store, request.Attributes)) {
      return EFI_INVALID_PARAMETER;
    }
    if (ValueUnchanged(request, target)) return EFI_SUCCESS;
    *reclaim = true;
    return EFI_SUCCESS;
  }
  if (target.Store->Ops == nullptr) return EFI_UNSUPPORTED;
  const EFI_STATUS status = WriteUpdateRecord(
      target.WritableHead, target.WritableNameSize, request.Attributes, request.DataSize,
      request.Data, target.WritableCurrent, &target.AuthInfo, target.Store, target.Store->Ops);
  if (!EFI_ERROR(status) && defaultsImage) AfterDefaultsImageWritten();
  return status;
}

EFI_STATUS CreateVariable(const SetVariableRequest& request, WriteTarget& target, bool ready,
                          bool defaultsImage, bool* reclaim) {
  // Equal to its default: nothing to store (attributes are not compared).
  if (ValueUnchanged(request, target)) return EFI_SUCCESS;
  if (!ready) {
    *reclaim = true;
    return EFI_SUCCESS;
  }
  const bool append = IsAppend(request);
  const EFI_STATUS status =
      WriteHeadRecord(request.Name, request.Guid, request.Attributes, request.DataSize,
                      request.Data, target.Store, nullptr, &target.AuthInfo,
                      append ? target.ExistingData : nullptr, append ? target.ExistingSize : 0);
  if (EFI_ERROR(status)) return status;
  if (defaultsImage) {
    AfterDefaultsImageWritten();
  } else {
    AfterVariableCreated(target);
  }
  return status;
}

}  // namespace

EFI_STATUS ApplyWrite(const SetVariableRequest& request, WriteTarget& target, bool readyForAppend) {
  if (IsDeleteRequest(request.Attributes, request.DataSize)) return DeleteVariable(request, target);
  // Refused before any write or reclaim: nothing is written.
  if (!FitsHeadRecord(request, target)) return EFI_OUT_OF_RESOURCES;

  const bool defaultsImage = IsDefaultsImageName(request.Name, request.Guid);
  if (defaultsImage && target.WritableHead != nullptr) {
    // Its refusal is the result as it stands, never a reason for a reclaim.
    const EFI_STATUS allowed =
        CheckDefaultsImageUpdate(request.Name, request.DataSize, request.Data);
    if (EFI_ERROR(allowed)) return allowed;
  }
  bool reclaim = false;
  const EFI_STATUS status =
      target.WritableHead != nullptr
          ? UpdateVariable(request, target, readyForAppend, defaultsImage, &reclaim)
          : CreateVariable(request, target, readyForAppend, defaultsImage, &reclaim);
  // A failed write has repaired the write position; if that left the store
  // unfit for appending, only a rewrite helps.
  const bool writeFailed = status == EFI_OUT_OF_RESOURCES ||
                           (status == EFI_DEVICE_ERROR && !IsReadyForAppend(target.Store));
  if (!reclaim && !writeFailed) return status;

  const ReclaimRequest reclaimRequest{
      .Status = reclaim ? EFI_SUCCESS : status,
      .Store = target.Store,
      .WritableHead = target.WritableHead,
      .Name = request.Name,
      .Guid = request.Guid,
      .Attributes = request.Attributes,
      .DataSize = request.DataSize,
      .Data = request.Data,
      .ExistingData = target.ExistingData,
      .ExistingSize = target.ExistingSize,
      .AuthInfo = &target.AuthInfo,
  };
  return ReclaimForWrite(reclaimRequest);
}
