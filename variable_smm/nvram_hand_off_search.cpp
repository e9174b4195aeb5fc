// Finding the NVRAM hand-off block in the HOB list that the system
// configuration table publishes.
#include "variable_smm/nvram_hand_off_search.h"

#include "variable_smm/outside_smram.h"
#include "base/base_memory.h"
#include "platform/boot_services.h"
#include "store/nvram_guids.h"
#include "uefi/hob.h"

namespace {

constexpr UINT16 kHandOffHobLength = sizeof(EFI_HOB_GUID_TYPE) + offsetof(NvramHandOffBlock, ModeFlags) +
                                     sizeof(UINT32);

bool IsHandOffHob(const EFI_HOB_GUID_TYPE* hob) {
  return CompareMem(&hob->Name, &NvramHobGuid, sizeof(EFI_GUID)) == 0 &&
         hob->Header.HobLength >= kHandOffHobLength;
}

}  // namespace

EFI_STATUS FindNvramHandOff(NvramHandOffBlock** block) {
  *block = nullptr;
  // No HOB can be confirmed: the driver starts as on a platform without a
  // hand-off block, its main store in memory only and the flash left alone.
  if (!CanConfirmOutsideSmram()) return EFI_SUCCESS;
  auto* hob = static_cast<UINT8*>(PlatformFindSystemTable(&EFI_HOB_LIST_GUID));
  if (hob == nullptr) return EFI_SUCCESS;
  // Each header is checked before it is read, each GUID extension before its
  // name is; a length below a header's ends the walk, which cannot then loop.
  bool first = true;
  for (;;) {
    if (!LiesOutsideSmram(AddressOf(hob), sizeof(EFI_HOB_GENERIC_HEADER))) {
      return EFI_SECURITY_VIOLATION;
    }
    EFI_HOB_GENERIC_HEADER header;
    CopyMem(&header, hob, sizeof(header));
    if (header.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST ||
        header.HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) {
      return EFI_SUCCESS;
    }
    if (!first && header.HobType == EFI_HOB_TYPE_GUID_EXTENSION &&
        header.HobLength >= sizeof(EFI_HOB_GUID_TYPE)) {
      if (!LiesOutsideSmram(AddressOf(hob), header.HobLength)) return EFI_SECURITY_VIOLATION;
      auto* guidHob = reinterpret_cast<EFI_HOB_GUID_TYPE*>(hob);
      if (IsHandOffHob(guidHob)) {
        *block = reinterpret_cast<NvramHandOffBlock*>(hob + sizeof(EFI_HOB_GUID_TYPE));
        return EFI_SUCCESS;
      }
    }
    first = false;
    if (AddressOf(hob) > UINTPTR_MAX - header.HobLength) return EFI_SUCCESS;
    hob += header.HobLength;
  }
}
