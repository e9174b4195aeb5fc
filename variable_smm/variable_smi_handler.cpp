// The handler entry: the buffer checks that decide whether a request gets an
// answer at all, then the dispatch on the function code.
#include "platform/comm_buffer_check.h"
#include "platform/platform_state.h"
#include "variable_smm/smi_next_variable_name.h"
#include "variable_smm/smi_query_and_phase.h"
#include "variable_smm/smi_request.h"
#include "variable_smm/smi_variable_access.h"
#include "variable_smm/smi_variable_lock.h"

namespace {

// Bytes from `address` up to the next multiple of 8.
UINTN BytesToAlignment(UINTN address) { return (UINTN{0} - address) & 7; }

EFI_STATUS Dispatch(UINT64 function, const SmiRequest& request) {
  switch (function) {
    case SMI_GET_VARIABLE: return SmiGetVariable(request);
    case SMI_GET_NEXT_VARIABLE_NAME: return SmiGetNextVariableName(request);
    case SMI_SET_VARIABLE: return SmiSetVariable(request);
    case SMI_QUERY_VARIABLE_INFO: return SmiQueryVariableInfo(request);
    case SMI_REQUEST_VARIABLE_LOCK: return SmiRequestVariableLock(request);
    case SMI_EXIT_BOOT_SERVICES: return SmiExitBootServices(request);
    default: return EFI_INVALID_PARAMETER;
  }
}

}  // namespace

EFI_STATUS EFIAPI VariableSmiHandler(EFI_HANDLE, const VOID*, VOID* CommBuffer,
                                     UINTN* CommBufferSize) {
  // Without the platform's buffer check no buffer can be trusted.
  if (gPlatform.CommBufferCheck == nullptr) return EFI_SUCCESS;
  if (CommBuffer == nullptr || CommBufferSize == nullptr) return EFI_SUCCESS;

  // The size is read once; every later step works from this copy.
  const UINTN size = *CommBufferSize;
  CompilerBarrier();
  if (EFI_ERROR(CheckCommBuffer(CommBuffer, size))) return EFI_SUCCESS;
  if (size < 8) return EFI_SUCCESS;

  const UINTN address = AddressOf(CommBuffer);
  if (size > ~UINTN{0} - address) return EFI_SUCCESS;  // a range that wraps is never usable
  const UINTN skipped = BytesToAlignment(address);
  if (skipped > size || size - skipped < 8) return EFI_SUCCESS;

  const SmiRequest request{
      .Base = reinterpret_cast<UINT8*>(address + skipped),
      .Length = size - skipped,
  };
  SpeculationBarrier();

  UINT64 function = 0;
  CopyFromRequest(request, 0, &function, sizeof(function));
  const EFI_STATUS status = Dispatch(function, request);
  const UINT64 answer = status;
  CopyToRequest(request, 0, &answer, sizeof(answer));
  return EFI_SUCCESS;
}
