// The extra copy that keeps the boot options BootOrder lists when a store is
// rebuilt with less.
#pragma once

#include "maintenance/store_copy.h"

// Copies "BootOrder" and every Boot#### option it lists, through the rebuild's
// getter and copier. A missing or oversized BootOrder copies nothing and succeeds.
//   EFI_OUT_OF_RESOURCES  an option name could not be formed
//   otherwise the first copier error other than EFI_NOT_FOUND / EFI_ALREADY_STARTED
[[nodiscard]] EFI_STATUS CopyBootOrderChain(VariableGetter getter, VariableCopier copier);
