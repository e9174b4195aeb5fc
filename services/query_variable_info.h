// QueryVariableInfo: the size of the store that variables of the given
// attributes live in, and the room it would have after a reclaim.
#pragma once

#include "uefi/efi_status.h"

// Reports on the main store for EFI_VARIABLE_NON_VOLATILE, else on the volatile
// store. Deleted records and superseded values count as free space.
// MaximumVariableSize is the largest name-plus-data size (UCS-2 name with its
// terminator) that SetVariable is sure to store for a new variable under a new
// GUID, within the room rule and the record size limit. The outputs are
// written only on success.
//   EFI_INVALID_PARAMETER  an output pointer null; Attributes 0, with a bit above
//                          0x7F, or without EFI_VARIABLE_BOOTSERVICE_ACCESS
//   EFI_UNSUPPORTED        the driver has no such store
//   EFI_OUT_OF_RESOURCES   no scratch slot for the measurement
//   otherwise the status the compacting copy would give (MeasureCompactedCopy)
[[nodiscard]] EFI_STATUS EFIAPI QueryVariableInfo(UINT32 Attributes,
                                                  UINT64* MaximumVariableStorageSize,
                                                  UINT64* RemainingVariableStorageSize,
                                                  UINT64* MaximumVariableSize);
