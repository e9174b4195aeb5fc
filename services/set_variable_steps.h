// The named steps of SetVariableCore, shared by its files: the lookup that
// decides where a write goes, and the delete, update, create and reclaim that
// carry it out.
#pragma once

#include "store/record_writer.h"

// The caller's request as the store steps see it; Data and DataSize are the
// payload left by the authentication step.
struct SetVariableRequest {
  const CHAR16* Name;
  const EFI_GUID* Guid;
  UINT32 Attributes;
  UINTN DataSize;  // the effective size: 0 when the caller's Attributes is 0
  const void* Data;
};

// Where the variable stands and where the write goes.
struct WriteTarget {
  VariableStore* Store;         // the target store
  NvarRecord* WritableHead;     // head record in a store without STORE_DEFAULTS, or null
  NvarRecord* WritableCurrent;  // its chain's current record
  UINTN WritableNameSize;       // the writable head record's name size
  NvarRecord* EffectiveHead;    // the first occurrence in StoreList, or null
  VariableStore* EffectiveStore;
  const UINT8* ExistingData;  // present value (the default when no writable record)
  UINTN ExistingSize;         // 0 when there is none
  VariableAuthInfo AuthInfo;
};

// Looks the variable up and checks the target store against its medium,
// looking up once more after a reload.
//   EFI_INVALID_PARAMETER  runtime access, store mismatch, volatile over a
//                          default, or no target store
//   EFI_DEVICE_ERROR       the store reloaded on both passes
//   otherwise VerifyAndRecoverStore's error
[[nodiscard]] EFI_STATUS LocateWriteTarget(const CHAR16* name, const EFI_GUID* guid,
                                           UINT32 attributes, WriteTarget* target);

// Deletes, updates or creates the variable as the request asks; hands a write
// that does not fit (or a store not ready for one) to ReclaimForWrite.
// `readyForAppend` is IsReadyForAppend of the target store before the write.
[[nodiscard]] EFI_STATUS ApplyWrite(const SetVariableRequest& request, WriteTarget& target,
                                    bool readyForAppend);

// What the name cache and the defaults views must learn after a change. The
// name cache is not kept yet: these are the places where it will be told.
void AfterVariableDeleted(const SetVariableRequest& request, const WriteTarget& target);
void AfterVariableCreated(const WriteTarget& target);
void AfterDefaultsImageWritten();
