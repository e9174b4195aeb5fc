// SMI_QUERY_VARIABLE_INFO and SMI_EXIT_BOOT_SERVICES: fixed-size blocks that
// name no variable.
#include "variable_smm/smi_query_and_phase.h"

#include "services/query_variable_info.h"
#include "variable_smm/smi_request.h"
#include "store/driver_flags.h"
#include "store/name_cache.h"

EFI_STATUS SmiQueryVariableInfo(const SmiRequest& request) {
  if (request.Length != sizeof(SmiQueryBlock)) return EFI_INVALID_PARAMETER;
  SpeculationBarrier();
  UINT32 attributes = 0;
  CopyFromRequest(request, offsetof(SmiQueryBlock, Attributes), &attributes, sizeof(attributes));
  // The outputs go straight to their fields; the service writes them only on success.
  return QueryVariableInfo(
      attributes, RequestField<UINT64>(request, offsetof(SmiQueryBlock, MaximumVariableStorageSize)),
      RequestField<UINT64>(request, offsetof(SmiQueryBlock, RemainingVariableStorageSize)),
      RequestField<UINT64>(request, offsetof(SmiQueryBlock, MaximumVariableSize)));
}

EFI_STATUS SmiExitBootServices(const SmiRequest& request) {
  if (request.Length != sizeof(UINT64)) return EFI_INVALID_PARAMETER;
  // From here lookups scan the stores: the name cache serves the boot only.
  // Its pool stays allocated, like every start-up allocation. The runtime
  // phase lasts for the rest of the boot.
  NameCacheDrop();
  gDriverFlags.AtRuntime = 1;
  return EFI_SUCCESS;
}
