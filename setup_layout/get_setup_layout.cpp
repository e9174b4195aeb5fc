// GetSetupLayout: selector to table.
#include "setup_layout/setup_layout_protocol.h"
#include "setup_layout/setup_layout_tables.h"

namespace {

struct SetupLayoutTable {
  const SetupLayoutRow* Rows;
  // Held by address because the count's value is not visible here; copying it would need run-time
  // initialization, which constinit rejects.
  const UINT16* RowCount;  // defined with the rows, in another translation unit
};

// Indexed by selector.
constinit const SetupLayoutTable kSetupLayoutTables[kSetupLayoutTableCount] = {
    {kSetupLayoutRows, &kSetupLayoutRowCount},
    {kCpuSetupLayoutRows, &kCpuSetupLayoutRowCount},
    {kMeSetupLayoutRows, &kMeSetupLayoutRowCount},
    {kSaSetupLayoutRows, &kSaSetupLayoutRowCount},
    {kPchSetupLayoutRows, &kPchSetupLayoutRowCount},
};

}  // namespace

EFI_STATUS EFIAPI GetSetupLayout(UINTN Selector, UINT16* RowCount, const SetupLayoutRow** Table) {
  const UINT8 index = static_cast<UINT8>(Selector & 0xFF);
  // The one bound on both table reads: 0x104 becomes 4, the last table, while 0x105 becomes 5 and
  // skips both stores.
  if (index < kSetupLayoutTableCount) {
    *RowCount = *kSetupLayoutTables[index].RowCount;
    *Table = kSetupLayoutTables[index].Rows;
  }
  // An unknown selector gets this status too, so a caller can tell only by presetting its outputs.
  return EFI_SUCCESS;
}
