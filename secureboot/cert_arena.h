// The certificate parser's private arena: one 64 KiB block of SMRAM taken at
// start-up, from which a certificate check takes its record and name strings.
// The authenticated-write code resets it before and after every check, so
// nothing allocated here outlives one check and nothing is freed item by item.
//
// Blocks are carved upward from the start of the area in 128-byte units and
// never split or merged; their 16-byte descriptors grow downward from the end.
#pragma once

#include "uefi/efi_status.h"
#include "uefi/efi_types.h"

inline constexpr UINTN CERT_ARENA_SIZE = 0x10000;
inline constexpr UINTN CERT_ARENA_UNIT = 128;
inline constexpr UINTN CERT_ARENA_MAX_UNITS = 255;  // 32,640 bytes in one request

struct CertArenaDescriptor {
  UINT64 Block;  // address of the block's first byte
  UINT8 Units;   // its size in CERT_ARENA_UNIT units; 0 only for the empty descriptor of a reset
  UINT8 InUse;   // 1 while handed out
  UINT8 Reserved[6];
};
static_assert(sizeof(CertArenaDescriptor) == 16);

struct CertArena {
  UINT8* Area;                   // start of the block area; null when start-up got no memory
  UINTN AreaSize;                // bytes of the area, descriptors included
  CertArenaDescriptor* Lowest;   // lowest descriptor in use; null until the first reset
  CertArenaDescriptor* Highest;  // the highest descriptor slot, at the end of the area
};

// Takes the arena's CERT_ARENA_SIZE bytes from SMRAM pool; run once, at the
// driver's library start-up. A failure does not stop start-up: without the
// arena every certificate is refused, and so is every write that carries one.
//   EFI_SUCCESS  the arena has its memory
//   otherwise    the pool's status; every arena request fails from then on
[[nodiscard]] EFI_STATUS AllocateCertArena();

// Gives the arena `size` bytes at `area` (8-byte aligned, a multiple of 16
// bytes and at least one descriptor and one unit long; otherwise the arena is
// left without memory). The first allocation or free resets it.
void InstallCertArena(void* area, UINTN size);

// A zero-filled block of at least `size` bytes, 8-byte aligned, or null when
// the arena has no memory, `size` is 0 or above CERT_ARENA_MAX_UNITS units, or
// no room is left.
[[nodiscard]] void* ArenaAllocate(UINTN size);

// Gives back a block that ArenaAllocate returned and zero-fills it; any other
// pointer (null included) is ignored.
void ArenaFree(void* pointer);

// Empties the arena: every block is given back and the whole area left
// zero-filled. Only what was handed out since the last reset is cleared (the
// whole area at the first reset), so its cost follows the check's use.
void ArenaReset();
