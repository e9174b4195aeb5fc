// Keeping BootOrder and the boot options it lists through a store rebuild.
#include "services/boot_order_chain.h"

#include "base/little_endian.h"
#include "uefi/guids.h"

namespace {

constexpr UINTN kBootOrderLimit = 100;

bool Skippable(EFI_STATUS status) { return status == EFI_NOT_FOUND || status == EFI_ALREADY_STARTED; }

// "Boot" and four upper-case hexadecimal digits.
void BootOptionName(UINT16 number, CHAR16 (&name)[9]) {
  constexpr char kHex[] = "0123456789ABCDEF";
  name[0] = u'B';
  name[1] = u'o';
  name[2] = u'o';
  name[3] = u't';
  for (int i = 0; i < 4; ++i) name[4 + i] = static_cast<CHAR16>(kHex[(number >> (12 - 4 * i)) & 0xF]);
  name[8] = 0;
}

}  // namespace

EFI_STATUS CopyBootOrderChain(VariableGetter getter, VariableCopier copier) {
  UINT8 order[kBootOrderLimit];
  UINTN size = sizeof(order);
  if (EFI_ERROR(getter(u"BootOrder", &EFI_GLOBAL_VARIABLE, nullptr, &size, order))) {
    return EFI_SUCCESS;  // absent, or longer than any real boot order
  }
  EFI_STATUS status = copier(u"BootOrder", &EFI_GLOBAL_VARIABLE);
  if (EFI_ERROR(status) && status != EFI_ALREADY_STARTED) return status;
  for (UINTN i = 0; i + 1 < size; i += 2) {
    CHAR16 name[9];
    BootOptionName(ReadLe16(order + i), name);
    status = copier(name, &EFI_GLOBAL_VARIABLE);
    if (EFI_ERROR(status) && !Skippable(status)) return status;
  }
  return EFI_SUCCESS;
}
