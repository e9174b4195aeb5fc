/*
 * Stores just the flags set explicitly; other keys follow the well-known rule. A stored false
 * therefore differs from having no entry.
 */
#include "efivarfs_flags.h"

#include <cerrno>

#include "efivarfs_well_known.h"

namespace nvramctl {

bool ImmutableFlags::IsImmutable(const VariableKey& key) const {
  const auto changed = changed_.find(key);
  if (changed != changed_.end()) return changed->second;
  return !IsSafeToChange(key.Name, key.Guid);
}

int ImmutableFlags::SetFlags(const VariableKey& key, std::uint32_t flags) {
  if ((flags & ~kImmutable) != 0) return EOPNOTSUPP;
  changed_[key] = (flags & kImmutable) != 0;
  return 0;
}

}  // namespace nvramctl
