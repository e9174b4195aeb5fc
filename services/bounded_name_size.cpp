#include "services/bounded_name_size.h"

UINTN BoundedNameSize(const CHAR16* name, UINTN limit) {
  if (name == nullptr) return 0;
  // Byte-wise reads: a caller's name buffer need not be 2-byte aligned.
  const auto* bytes = reinterpret_cast<const UINT8*>(name);
  for (UINTN at = 0; at + 2 <= limit; at += 2) {
    if (bytes[at] == 0 && bytes[at + 1] == 0) return at + 2;
  }
  return limit + 1;
}
