// FilterMorWrite: the rules for the memory overwrite request and its lock.
#include "services/memory_overwrite_filter.h"

#include "services/memory_overwrite_control.h"
#include "services/services_state.h"
#include "services/set_variable_dispatch.h"
#include "uefi/guids.h"

namespace {

constexpr UINT32 kMorAttributes = 0x07;  // NON_VOLATILE | BOOTSERVICE_ACCESS | RUNTIME_ACCESS
constexpr UINT8 kControlBits = MOR_CLEAR_MEMORY | MOR_DISABLE_AUTO_DETECT;

bool SameName(const CHAR16* a, const CHAR16* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (*a == 0) return true;
  }
}

bool Is(const CHAR16* name, const EFI_GUID* guid, const CHAR16* expectedName,
        const EFI_GUID& expectedGuid) {
  return name != nullptr && guid != nullptr && GuidEquals(*guid, expectedGuid) &&
         SameName(name, expectedName);
}

// The key is read through volatile accesses, and every byte is looked at
// whatever the earlier ones held, so that neither the time taken nor the
// compiler's shortcuts tell how much of a guess was right.
bool KeyHeld() {
  const volatile UINT8* key = gServices.MorControl.MorLockKey;
  UINT8 any = 0;
  for (UINTN i = 0; i < MOR_LOCK_KEY_SIZE; ++i) any = static_cast<UINT8>(any | key[i]);
  return any != 0;
}

bool KeyMatches(const UINT8* candidate) {
  const volatile UINT8* key = gServices.MorControl.MorLockKey;
  UINT8 difference = 0;
  for (UINTN i = 0; i < MOR_LOCK_KEY_SIZE; ++i) {
    difference = static_cast<UINT8>(difference | (key[i] ^ candidate[i]));
  }
  return difference == 0;
}

void ClearKey() {
  volatile UINT8* key = gServices.MorControl.MorLockKey;
  for (UINTN i = 0; i < MOR_LOCK_KEY_SIZE; ++i) key[i] = 0;
}

void StoreKey(const UINT8* key) {
  volatile UINT8* held = gServices.MorControl.MorLockKey;
  for (UINTN i = 0; i < MOR_LOCK_KEY_SIZE; ++i) held[i] = key[i];
}

// The lock variable's stored value, written past the filter.
EFI_STATUS WriteLockValue(const CHAR16* name, const EFI_GUID* guid, UINT8 value) {
  return SetVariableDispatch(const_cast<CHAR16*>(name), const_cast<EFI_GUID*>(guid), kMorAttributes,
                             sizeof(value), &value);
}

EFI_STATUS FilterLockWrite(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                           UINTN dataSize, const UINT8* data) {
  if (dataSize != 0 && data == nullptr) return EFI_INVALID_PARAMETER;
  if (attributes == 0 || dataSize == 0 || data == nullptr) return EFI_WRITE_PROTECTED;
  if (attributes != kMorAttributes) return EFI_INVALID_PARAMETER;
  if (dataSize != 1 && dataSize != MOR_LOCK_KEY_SIZE) return EFI_INVALID_PARAMETER;

  MemoryOverwriteControl& mor = gServices.MorControl;
  if (mor.MorLockState == MOR_LOCK_LOCKED) {
    if (dataSize == 1 || !KeyHeld()) return EFI_ACCESS_DENIED;
    // One try per key: right or wrong, it is spent. After a wrong one no key
    // remains, and the lock holds until the next boot.
    const bool matches = KeyMatches(data);
    ClearKey();
    if (!matches) return EFI_ACCESS_DENIED;
    mor.MorLockState = MOR_LOCK_UNLOCKED;
    return WriteLockValue(name, guid, MOR_LOCK_UNLOCKED);
  }
  if (dataSize == MOR_LOCK_KEY_SIZE) {
    StoreKey(data);
    mor.MorLockState = MOR_LOCK_LOCKED;
    return WriteLockValue(name, guid, MOR_LOCK_LOCKED_WITH_KEY);
  }
  if (data[0] == MOR_LOCK_LOCKED) {
    mor.MorLockState = MOR_LOCK_LOCKED;
    return EFI_UNSUPPORTED;  // the normal write stores the 1
  }
  return data[0] == MOR_LOCK_UNLOCKED ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
}

EFI_STATUS FilterControlWrite(UINT32 attributes, UINTN dataSize, const UINT8* data) {
  if (attributes != kMorAttributes || dataSize != 1) return EFI_INVALID_PARAMETER;
  if (data != nullptr && ((data[0] & ~kControlBits) != 0 || data[0] == MOR_DISABLE_AUTO_DETECT)) {
    return EFI_INVALID_PARAMETER;
  }
  return gServices.MorControl.MorLockState == MOR_LOCK_LOCKED ? EFI_ACCESS_DENIED : EFI_UNSUPPORTED;
}

}  // namespace

EFI_STATUS FilterMorWrite(const CHAR16* VariableName, const EFI_GUID* VendorGuid, UINT32 Attributes,
                          UINTN DataSize, const void* Data) {
  if (gServices.MorControl.MorFilterActive == 0) return EFI_UNSUPPORTED;
  const auto* bytes = static_cast<const UINT8*>(Data);
  if (Is(VariableName, VendorGuid, u"MemoryOverwriteRequestControlLock",
         MEMORY_OVERWRITE_REQUEST_CONTROL_LOCK_GUID)) {
    return FilterLockWrite(VariableName, VendorGuid, Attributes, DataSize, bytes);
  }
  if (Is(VariableName, VendorGuid, u"MemoryOverwriteRequestControl",
         MEMORY_ONLY_RESET_CONTROL_GUID)) {
    return FilterControlWrite(Attributes, DataSize, bytes);
  }
  return EFI_UNSUPPORTED;
}
