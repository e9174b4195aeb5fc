// Test double of SetVariable's write path on the main store: what the service
// does around the record writers, and nothing else (no variable rules, hooks,
// authentication, mirror or name cache). The crash tests write through it so
// that recovery and reclaim run exactly where the service would run them.
#pragma once

#include <optional>
#include <string>

#include "tests/crash/variable_model.h"

namespace crash {

struct WriteRequest {
  std::u16string Name;
  EFI_GUID Guid;
  UINT32 Attributes;  // EFI_VARIABLE_... bits; no data (or no BOOTSERVICE_ACCESS) deletes
  Bytes Data;
  // The stamp an authenticated write carries; the double stands in for the
  // authentication step, which would produce it.
  std::optional<Stamp> AuthStamp;
};

// Lookup; VerifyAndRecoverStore (lookup again once after a reload); the
// store-clean test; WriteUpdateRecord, WriteHeadRecord or DeleteVariableRecords; and
// ReclaimForWrite when the record cannot be appended in place.
EFI_STATUS SetVariableDouble(const WriteRequest& request);

// `model` after `request` succeeded.
void Apply(const WriteRequest& request, StoreModel& model);

}  // namespace crash
