// The immutable flag of the efivarfs mount's files, as efivarfs keeps it:
// every file carries it but those of the variables that are safe to change,
// until `chattr` changes it; the change lasts as long as the file, so a file
// removed and made again starts from the rule.
#pragma once

#include <cstdint>
#include <map>

#include "efivarfs_name.h"

namespace nvramctl {

class ImmutableFlags {
 public:
  bool IsImmutable(const VariableKey& key) const;

  // The FS_IOC_GETFLAGS word: FS_IMMUTABLE_FL or nothing.
  std::uint32_t Flags(const VariableKey& key) const { return IsImmutable(key) ? kImmutable : 0; }
  // FS_IOC_SETFLAGS: 0, or EOPNOTSUPP (nothing changed) when `flags` holds
  // any flag but FS_IMMUTABLE_FL, which is the only one the files know.
  int SetFlags(const VariableKey& key, std::uint32_t flags);

  // The file is gone.
  void Forget(const VariableKey& key) { changed_.erase(key); }

  static constexpr std::uint32_t kImmutable = 0x00000010;  // FS_IMMUTABLE_FL

 private:
  std::map<VariableKey, bool> changed_;  // the flag chattr set, where it set one
};

}  // namespace nvramctl
