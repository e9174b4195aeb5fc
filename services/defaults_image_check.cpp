// The defaults image update check: every new image is accepted as it is (no
// comparison with the present image is made); deleting a defaults image is
// refused by SetVariableCore itself.
#include "services/defaults_image_check.h"

EFI_STATUS CheckDefaultsImageUpdate(const CHAR16* name, UINTN imageSize, const void* image) {
  (void)name;
  (void)imageSize;
  (void)image;
  return EFI_SUCCESS;
}
