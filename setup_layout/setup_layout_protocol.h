// SetupLayoutProtocol: hands out the layout table of one setup structure.
// Installed in the SMM protocol database by setup_layout_smm.
#pragma once

#include "setup_layout/setup_layout_row.h"
#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

// Number of tables; selectors 0 to kSetupLayoutTableCount - 1 select one.
inline constexpr UINT8 kSetupLayoutTableCount = 5;

// Lays four 32-bit words out little-endian, in order, as the 16 GUID bytes.
constexpr EFI_GUID GuidFromWords(UINT32 w0, UINT32 w1, UINT32 w2, UINT32 w3) {
  EFI_GUID guid{};
  guid.Data1 = w0;
  guid.Data2 = static_cast<UINT16>(w1 & 0xFFFF);
  guid.Data3 = static_cast<UINT16>(w1 >> 16);
  for (int i = 0; i < 4; ++i) {
    guid.Data4[i] = static_cast<UINT8>(w2 >> (8 * i));
    guid.Data4[4 + i] = static_cast<UINT8>(w3 >> (8 * i));
  }
  return guid;
}

// 3B423276-EAC6-49A5-BCAE-65CCCA4EA07C.
inline constexpr EFI_GUID kSetupLayoutProtocolGuid =
    GuidFromWords(0x3B423276, 0x49A5EAC6, 0xCC65AEBC, 0x7CA04ECA);

// Stores the row count and the first row of table `selector` (only its low
// 8 bits count, so 256 selects table 0). For a selector above 4 nothing is
// stored: the caller sees its own values unchanged.
//   EFI_SUCCESS  always
using SETUP_LAYOUT_GET = EFI_STATUS(EFIAPI*)(UINTN Selector, UINT16* RowCount,
                                             const SetupLayoutRow** Table);

struct SetupLayoutProtocol {
  SETUP_LAYOUT_GET GetSetupLayout;
};
static_assert(sizeof(SetupLayoutProtocol) == 8);

// See SETUP_LAYOUT_GET.
[[nodiscard]] EFI_STATUS EFIAPI GetSetupLayout(UINTN Selector, UINT16* RowCount,
                                               const SetupLayoutRow** Table);

// The one interface the driver installs; constant, like the tables it serves.
extern const SetupLayoutProtocol kSetupLayoutProtocol;
