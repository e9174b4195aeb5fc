// The certificate arena: first-fit reuse of freed blocks, otherwise a new
// block above the highest one, until the blocks would reach the descriptors.
#include "secureboot/cert_arena.h"

#include "base/base_memory.h"
#include "platform/platform_services.h"
#include "secureboot/secure_boot_layer_state.h"

namespace {

CertArena& Arena() { return gSecureBoot.Arena; }

UINTN BlockBytes(const CertArenaDescriptor& descriptor) {
  return UINTN{descriptor.Units} * CERT_ARENA_UNIT;
}

// Resets the arena on its first use; false when it has no memory.
bool ArenaReady() {
  CertArena& arena = Arena();
  if (arena.Area == nullptr) return false;
  if (arena.Lowest == nullptr) ArenaReset();
  return true;
}

// A new block at the top of the blocks, with a descriptor of its own (or the
// empty one a reset leaves), or null when it would reach the descriptors.
void* CarveBlock(UINTN units) {
  CertArena& arena = Arena();
  CertArenaDescriptor* lowest = arena.Lowest;
  // Offsets from the area's start, so that nothing is computed past its end.
  const UINTN blockStart = static_cast<UINTN>(lowest->Block - AddressOf(arena.Area)) +
                           BlockBytes(*lowest);
  const bool reuseEmpty = lowest->Units == 0;
  const UINTN lowestOffset = AddressOf(lowest) - AddressOf(arena.Area);
  if (!reuseEmpty && lowestOffset < sizeof(CertArenaDescriptor)) return nullptr;
  const UINTN descriptorOffset = reuseEmpty ? lowestOffset : lowestOffset - sizeof(CertArenaDescriptor);
  if (blockStart > descriptorOffset || units * CERT_ARENA_UNIT > descriptorOffset - blockStart) {
    return nullptr;
  }
  CertArenaDescriptor* descriptor = reuseEmpty ? lowest : lowest - 1;
  descriptor->Block = AddressOf(arena.Area) + blockStart;
  descriptor->Units = static_cast<UINT8>(units);
  descriptor->InUse = 1;
  arena.Lowest = descriptor;
  return arena.Area + blockStart;
}

}  // namespace

EFI_STATUS AllocateCertArena() {
  void* pool = nullptr;
  const EFI_STATUS status = PlatformAllocatePool(CERT_ARENA_SIZE, &pool);
  if (EFI_ERROR(status)) return status;
  InstallCertArena(pool, CERT_ARENA_SIZE);
  return EFI_SUCCESS;
}

void InstallCertArena(void* area, UINTN size) {
  CertArena& arena = Arena();
  arena = CertArena{};
  const bool usable = area != nullptr && AddressOf(area) % 8 == 0 &&
                      size % sizeof(CertArenaDescriptor) == 0 &&
                      size >= sizeof(CertArenaDescriptor) + CERT_ARENA_UNIT;
  if (!usable) return;
  arena.Area = static_cast<UINT8*>(area);
  arena.AreaSize = size;
}

void* ArenaAllocate(UINTN size) {
  if (!ArenaReady()) return nullptr;
  // A request of nothing is refused: its block would share an address with the
  // next one, and a free could not tell the two apart.
  if (size == 0) return nullptr;
  const UINTN units = size / CERT_ARENA_UNIT + (size % CERT_ARENA_UNIT != 0 ? 1 : 0);
  if (units > CERT_ARENA_MAX_UNITS) return nullptr;

  CertArena& arena = Arena();
  for (CertArenaDescriptor* descriptor = arena.Lowest; descriptor <= arena.Highest; ++descriptor) {
    if (descriptor->InUse == 0 && descriptor->Units >= units) {
      descriptor->InUse = 1;
      return reinterpret_cast<void*>(static_cast<UINTN>(descriptor->Block));
    }
  }
  return CarveBlock(units);
}

void ArenaFree(void* pointer) {
  if (!ArenaReady() || pointer == nullptr) return;
  CertArena& arena = Arena();
  for (CertArenaDescriptor* descriptor = arena.Lowest; descriptor <= arena.Highest; ++descriptor) {
    if (descriptor->InUse != 0 && descriptor->Block == AddressOf(pointer)) {
      descriptor->InUse = 0;
      ZeroMem(pointer, BlockBytes(*descriptor));
      return;
    }
  }
}

void ArenaReset() {
  CertArena& arena = Arena();
  if (arena.Area == nullptr) return;
  if (arena.Lowest == nullptr) {
    // Memory as the pool gave it: nothing is known to be zero yet.
    ZeroMem(arena.Area, arena.AreaSize);
  } else {
    // Since the last reset everything in the area was zero except the blocks
    // handed out, which end at the top of the newest block (the lowest
    // descriptor's), and the descriptors from the lowest one up. A check that
    // used little clears little.
    const UINTN blocksEnd = static_cast<UINTN>(arena.Lowest->Block - AddressOf(arena.Area)) +
                            BlockBytes(*arena.Lowest);
    const UINTN descriptorsStart = AddressOf(arena.Lowest) - AddressOf(arena.Area);
    ZeroMem(arena.Area, blocksEnd);
    ZeroMem(arena.Lowest, arena.AreaSize - descriptorsStart);
  }
  arena.Highest = reinterpret_cast<CertArenaDescriptor*>(arena.Area + arena.AreaSize -
                                                         sizeof(CertArenaDescriptor));
  arena.Highest->Block = AddressOf(arena.Area);
  arena.Lowest = arena.Highest;
}
