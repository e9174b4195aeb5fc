// The two defaults images of an update check, walked side by side: for each
// variable that the new image's enumeration returns, the record a lookup by
// name and GUID would find in each image, found without that lookup while the
// two images list their variables in the same order.
#pragma once

#include "store/variable_store.h"

inline constexpr UINT32 PASSED_NAME_BITS = 4096;

// A filter over the (name, GUID) pairs of the records a walk has passed: a
// clear bit proves that none of them holds a variable, a set one proves nothing.
struct PassedNames {
  UINT64 Bits[PASSED_NAME_BITS / 64];
};

struct ImagePairWalk {
  VariableStore* NewImage;
  VariableStore* CurrentImage;
  PassedNames NewPassed;      // the variables the new image's enumeration returned
  PassedNames CurrentPassed;  // the named records of the current image up to CurrentCursor
  NvarRecord* CurrentCursor;  // the current image's record of the last step; null before the first
  bool InStep;                // every step's record of the current image held that step's variable
};

// Where one variable is in the two images: the records FindVariableInStore
// returns (null when the image lacks it) and their name sizes.
struct LocatedVariable {
  NvarRecord* New;
  UINTN NewNameSize;
  NvarRecord* Current;
  UINTN CurrentNameSize;
};

void StartImagePairWalk(VariableStore* newImage, VariableStore* currentImage,
                        ImagePairWalk* walk);

// Locates (name, guid), which GetNextVariableInStore has just returned from the
// new image, in both images, and takes the walk one step on.
void LocateInBothImages(ImagePairWalk* walk, const CHAR16* name, const EFI_GUID* guid,
                        LocatedVariable* out);

// After the last step: whether the new image holds every variable that the
// current image's enumeration returns. `name` is a buffer of `nameSize` bytes;
// a name too long for it cannot be in the new image.
bool NewImageHoldsEveryCurrentVariable(ImagePairWalk* walk, CHAR16* name, UINTN nameSize);
