// Reading a variable's attributes and present value from its records.
#pragma once

#include "store/nvar_record.h"

// EFI_VARIABLE_... bits of the variable whose head record this is.
//   EFI_INVALID_PARAMETER  a null argument, or an update record.
[[nodiscard]] EFI_STATUS GetRecordAttributes(const NvarRecord* head, const VariableStore* store,
                                             UINT32* attributes);

// Copies the chain's present value into `buffer`; *dataSize receives its size.
//   EFI_NOT_FOUND         record null or not valid
//   EFI_ABORTED           the data cannot be located
//   EFI_BUFFER_TOO_SMALL  *dataSize was smaller than the value; nothing copied
[[nodiscard]] EFI_STATUS ReadRecordData(NvarRecord* record, UINTN nameSize, UINT32* attributes,
                                        UINTN* dataSize, void* buffer,
                                        const VariableStore* store);
