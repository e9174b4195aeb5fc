/*
 * Inverts a stored State byte into its logical value, then derives from that the names of the set
 * bits, a validity verdict and a text. An exact match in the meanings table replaces the general
 * text but leaves the verdict alone.
 */
#include "ffs_state.h"

#include "uefi/firmware_volume.h"

namespace nvramctl {

namespace {

struct NamedBit {
  std::uint8_t Bit;
  const char* Name;
};
constexpr NamedBit kStateBits[] = {
    {EFI_FILE_HEADER_CONSTRUCTION, "EFI_FILE_HEADER_CONSTRUCTION"},
    {EFI_FILE_HEADER_VALID, "EFI_FILE_HEADER_VALID"},
    {EFI_FILE_DATA_VALID, "EFI_FILE_DATA_VALID"},
    {EFI_FILE_MARKED_FOR_UPDATE, "EFI_FILE_MARKED_FOR_UPDATE"},
    {EFI_FILE_DELETED, "EFI_FILE_DELETED"},
    {EFI_FILE_HEADER_INVALID, "EFI_FILE_HEADER_INVALID"},
};

// The states the driver writes or acts on, and what each says about the region.
struct StateMeaning {
  std::uint8_t Logical;
  const char* Meaning;
};
constexpr StateMeaning kMeanings[] = {
    {0x03, "being filled by a rewrite"},
    {0x0F, "in use"},
    {0x1F, "superseded by a rewrite"},
    {0x07, "valid, not committed by this driver (set in use when loaded)"},
};

// Any one of the top three bits makes a state not valid. 0x10 is outside the mask, so 0x1F still
// counts as valid.
constexpr std::uint8_t kInvalidStateBits = 0xE0;

}  // namespace

FfsStateFacts DecodeFfsState(std::uint8_t stored) {
  FfsStateFacts facts;
  facts.Stored = stored;
  if (stored == 0xFF) {
    // Never programmed. (A stored 0xDF reads as 32 too, but carries a real bit.)
    facts.Logical = kNoRegionState;
    facts.Meaning = "no state";
    return facts;
  }
  // Bits are set by programming ones to zeros, so the stored byte is the complement: 0xF0 gives
  // 0x0F, "in use".
  facts.Logical = static_cast<std::uint8_t>(~stored);
  for (const NamedBit& bit : kStateBits) {
    if ((facts.Logical & bit.Bit) != 0) facts.Bits.push_back(bit.Name);
  }
  facts.Valid =
      (facts.Logical & EFI_FILE_DATA_VALID) != 0 && (facts.Logical & kInvalidStateBits) == 0;
  facts.Meaning = facts.Valid ? "valid" : "not valid";
  for (const StateMeaning& known : kMeanings) {
    if (known.Logical == facts.Logical) facts.Meaning = known.Meaning;
  }
  return facts;
}

}  // namespace nvramctl
