/*
 * Answers which memory range holds an address. Add validates a range and appends it; Describe
 * scans the ranges in order and copies out the one that Holds the address. Because Add refuses
 * overlaps, at most one range can match and the order of adding does not affect the answer.
 */
#include "host/smm/memory_space_map.h"

#include <limits>
#include <stdexcept>

namespace host {

bool MemorySpaceMap::Holds(const EFI_GCD_MEMORY_SPACE_DESCRIPTOR& range,
                           EFI_PHYSICAL_ADDRESS address) {
  // Written without base + length, which is 2^64 for a range ending at the top.
  return address >= range.BaseAddress && address - range.BaseAddress < range.Length;
}

void MemorySpaceMap::Add(EFI_PHYSICAL_ADDRESS base, UINT64 length, EFI_GCD_MEMORY_TYPE type,
                         UINT64 capabilities, UINT64 attributes) {
  if (length == 0) throw std::invalid_argument("memory space range of length 0");
  // Rearranged so that nothing overflows. With base 0xFFFFFFFFFFFFF000, a length of 0x1000 is
  // accepted and 0x1001 is refused.
  if (length - 1 > std::numeric_limits<UINT64>::max() - base) {
    throw std::invalid_argument("memory space range runs past the top of the address space");
  }
  const UINT64 last = base + (length - 1);
  for (const EFI_GCD_MEMORY_SPACE_DESCRIPTOR& range : ranges_) {
    const UINT64 rangeLast = range.BaseAddress + (range.Length - 1);
    // Both ends are inclusive, so adjacent ranges pass: one ending at 0x1FFF does not overlap one
    // starting at 0x2000.
    if (base <= rangeLast && range.BaseAddress <= last) {
      throw std::invalid_argument("memory space range overlaps one already added");
    }
  }
  ranges_.push_back(EFI_GCD_MEMORY_SPACE_DESCRIPTOR{
      .BaseAddress = base,
      .Length = length,
      .Capabilities = capabilities,
      .Attributes = attributes,
      .GcdMemoryType = type,
      .ImageHandle = nullptr,
      .DeviceHandle = nullptr,
  });
}

EFI_STATUS MemorySpaceMap::Describe(EFI_PHYSICAL_ADDRESS address,
                                    EFI_GCD_MEMORY_SPACE_DESCRIPTOR* descriptor) {
  // Counted before the checks, so failed lookups are included.
  ++lookups_;
  if (descriptor == nullptr) return EFI_INVALID_PARAMETER;
  for (const EFI_GCD_MEMORY_SPACE_DESCRIPTOR& range : ranges_) {
    if (!Holds(range, address)) continue;
    *descriptor = range;
    return EFI_SUCCESS;
  }
  // The caller's descriptor is left unchanged here.
  return EFI_NOT_FOUND;
}

}  // namespace host
