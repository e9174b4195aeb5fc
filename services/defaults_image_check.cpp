// The defaults image update check. Until the comparison of the present and the
// new image is built, every new image is accepted; deleting a defaults image
// is refused by SetVariableCore itself.
#include "services/defaults_image_check.h"

EFI_STATUS CheckDefaultsImageUpdate(const CHAR16* name, UINTN imageSize, const void* image) {
  (void)name;
  (void)imageSize;
  (void)image;
  return EFI_SUCCESS;
}
