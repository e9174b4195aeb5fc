// The defaults image update check: a new "StdDefaults" or "MfgDefaults" image
// must hold the variables of the present one, with the same attributes and
// value sizes ("PlatformLang" alone may change its size, by exactly what the
// image grows or shrinks), and the same values where the lock list protects
// them. The images are only read; deleting one is refused by SetVariableCore.
#include "services/defaults_image_check.h"

#include "base/base_memory.h"
#include "services/defaults_image_walk.h"
#include "services/set_variable_parameters.h"
#include "services/variable_lock_list.h"
#include "store/record_read.h"
#include "store/scratch_pool.h"
#include "store/state_block.h"
#include "store/store_enumeration.h"
#include "store/store_navigation.h"
#include "uefi/guids.h"

namespace {

bool IsPlatformLang(const CHAR16* name, const EFI_GUID& guid) {
  static constexpr CHAR16 kPlatformLang[] = u"PlatformLang";
  if (!GuidEquals(guid, EFI_GLOBAL_VARIABLE)) return false;
  for (UINTN i = 0;; ++i) {
    if (name[i] != kPlatformLang[i]) return false;
    if (name[i] == 0) return true;
  }
}

// The three scratch slots of one check, each at least the new image's size.
struct CheckBuffers {
  CHAR16* Name;
  UINT8* NewValue;
  UINT8* CurrentValue;
};

void ReleaseBuffers(const CheckBuffers& buffers) {
  ReleaseScratch(buffers.Name);
  ReleaseScratch(buffers.NewValue);
  ReleaseScratch(buffers.CurrentValue);
}

bool TakeBuffers(UINT64 size, CheckBuffers* buffers) {
  buffers->Name = static_cast<CHAR16*>(AcquireScratch(size));
  buffers->NewValue = static_cast<UINT8*>(AcquireScratch(size));
  buffers->CurrentValue = static_cast<UINT8*>(AcquireScratch(size));
  if (buffers->Name != nullptr && buffers->NewValue != nullptr &&
      buffers->CurrentValue != nullptr) {
    return true;
  }
  ReleaseBuffers(*buffers);
  return false;
}

struct ImageCheck {
  VariableStore* NewImage;
  VariableStore* CurrentImage;
  UINTN BufferSize;  // the new image's size: what each read may fill
  CheckBuffers Buffers;
  UINT64 SizeDifference;  // new image size - current image size, until PlatformLang explains it
  ImagePairWalk Walk;
};

// A read of a variable the enumeration returned: missing means refused.
EFI_STATUS ReadValue(NvarRecord* record, UINTN nameSize, const VariableStore* image,
                     UINT8* buffer, UINTN bufferSize, UINT32* attributes, UINTN* size) {
  *attributes = 0;
  *size = bufferSize;
  const EFI_STATUS status = ReadRecordData(record, nameSize, attributes, size, buffer, image);
  return status == EFI_NOT_FOUND ? EFI_ACCESS_DENIED : status;
}

// Compares one variable of the new image, (check.Buffers.Name, guid), with
// its value in the current image.
EFI_STATUS CompareVariable(ImageCheck& check, const EFI_GUID& guid) {
  const CHAR16* name = check.Buffers.Name;
  LocatedVariable at{};
  LocateInBothImages(&check.Walk, name, &guid, &at);

  UINT32 newAttributes = 0;
  UINTN newSize = 0;
  EFI_STATUS status = ReadValue(at.New, at.NewNameSize, check.NewImage, check.Buffers.NewValue,
                                check.BufferSize, &newAttributes, &newSize);
  if (EFI_ERROR(status)) return status;
  // A default the UEFI rules would refuse is a refused image, not a bad argument.
  if (EFI_ERROR(CheckSetVariableParameters(name, &guid, newAttributes, newSize,
                                           check.Buffers.NewValue))) {
    return EFI_ACCESS_DENIED;
  }
  const bool locked = IsVariableLocked(name, &guid) == EFI_WRITE_PROTECTED;

  UINT32 currentAttributes = 0;
  UINTN currentSize = 0;
  status = ReadValue(at.Current, at.CurrentNameSize, check.CurrentImage,
                     check.Buffers.CurrentValue, check.BufferSize, &currentAttributes,
                     &currentSize);
  if (EFI_ERROR(status)) return status;

  if (currentSize != newSize) {
    const UINT64 grown = static_cast<UINT64>(newSize) - currentSize;
    if (!IsPlatformLang(name, guid) || check.SizeDifference != grown) return EFI_ACCESS_DENIED;
    check.SizeDifference = 0;
  }
  if (currentAttributes != newAttributes) return EFI_ACCESS_DENIED;
  // A locked value that lost bytes has changed, whatever its first bytes hold
  // (the bytes after a shorter new value are stale scratch contents).
  if (locked && (currentSize > newSize ||
                 CompareMem(check.Buffers.CurrentValue, check.Buffers.NewValue, currentSize) != 0)) {
    return EFI_ACCESS_DENIED;
  }
  return EFI_SUCCESS;
}

// Every variable of the new image, in its enumeration order, then the check
// that none of the current image's is missing from it.
EFI_STATUS CompareImages(ImageCheck& check) {
  CHAR16* name = check.Buffers.Name;
  EFI_GUID guid{};
  name[0] = 0;
  for (;;) {
    UINTN nameSize = check.BufferSize;
    EFI_STATUS status = GetNextVariableInStore(&nameSize, name, &guid, check.NewImage);
    if (status == EFI_NOT_FOUND) break;
    if (EFI_ERROR(status)) return status;
    status = CompareVariable(check, guid);
    if (EFI_ERROR(status)) return status;
  }
  // An image of unchanged size could otherwise drop a variable unnoticed.
  if (check.SizeDifference == 0 &&
      !NewImageHoldsEveryCurrentVariable(&check.Walk, name, check.BufferSize)) {
    return EFI_ACCESS_DENIED;
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS CheckDefaultsImageUpdate(const CHAR16* name, UINTN imageSize, const void* image) {
  VariableStore newImage{};
  newImage.Base = static_cast<UINT8*>(const_cast<void*>(image));
  newImage.Size = imageSize;
  newImage.Flags = STORE_NON_VOLATILE | STORE_DEFAULTS | STORE_CHECK_EARLIER;
  // An image too small for GUID table entry 0 holds no variable, and its size
  // differs from any current image's (which holds that entry at least).
  const bool describable = image != nullptr && imageSize >= GUID_TABLE_ENTRY_SIZE;
  if (describable) InitStoreNavigation(&newImage);

  VariableStore currentImage{};
  if (gStateBlock.MainStore == nullptr ||
      OpenNestedStore(name, gStateBlock.MainStore, &currentImage) == nullptr) {
    return EFI_NOT_FOUND;
  }

  ImageCheck check{};
  check.NewImage = &newImage;
  check.CurrentImage = &currentImage;
  check.BufferSize = imageSize;
  check.SizeDifference = static_cast<UINT64>(imageSize) - currentImage.Size;
  if (!TakeBuffers(imageSize, &check.Buffers)) return EFI_OUT_OF_RESOURCES;
  StartImagePairWalk(&newImage, &currentImage, &check.Walk);

  const EFI_STATUS status = describable ? CompareImages(check) : EFI_SUCCESS;
  ReleaseBuffers(check.Buffers);
  return check.SizeDifference != 0 ? EFI_ACCESS_DENIED : status;
}
