// Appending an update record to a variable's chain: programmed in the order of
// a head record (write_head_record.h), and only then is the older record of the
// chain linked to it.
#pragma once

#include "store/variable_auth_info.h"

// Whether an update record may follow `head` under these SetVariable attributes:
// runtime access, non-volatility (the store's), hardware error record and
// authenticated write all as the variable has them.
bool UpdateKeepsAttributes(const NvarRecord* head, const VariableStore* store, UINT32 attributes);

// Appends an update record holding the new value and links it from
// `chainRecord`, the chain's current record. With APPEND_WRITE the record holds
// the old value followed by `data`.
//   EFI_INVALID_PARAMETER  the attributes differ from the variable's
//   EFI_ABORTED            the current data cannot be located
//   EFI_SUCCESS            also when the value is unchanged: nothing written
//   EFI_OUT_OF_RESOURCES, EFI_DEVICE_ERROR  as WriteHeadRecord
[[nodiscard]] EFI_STATUS WriteUpdateRecord(NvarRecord* head, UINTN nameSize, UINT32 attributes,
                                           UINTN dataSize, const void* data,
                                           NvarRecord* chainRecord,
                                           const VariableAuthInfo* authInfo,
                                           VariableStore* store, const StoreAccessOps* ops);
