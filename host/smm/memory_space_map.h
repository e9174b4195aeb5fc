// The memory-space ranges that the DXE services' GetMemorySpaceDescriptor
// describes: each a base, a length, a GCD memory type and its capability and
// attribute bits. A test or tool adds the ranges its machine has; addresses in
// no range have no descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "uefi/dxe_services.h"

namespace host {

class MemorySpaceMap {
 public:
  MemorySpaceMap() = default;
  MemorySpaceMap(const MemorySpaceMap&) = delete;
  MemorySpaceMap& operator=(const MemorySpaceMap&) = delete;

  // Adds the range [base, base + length). Throws std::invalid_argument for an
  // empty range, one that runs past the top of the address space, or one that
  // overlaps a range already added.
  void Add(EFI_PHYSICAL_ADDRESS base, UINT64 length, EFI_GCD_MEMORY_TYPE type,
           UINT64 capabilities = 0, UINT64 attributes = 0);

  // GetMemorySpaceDescriptor: the descriptor of the range holding `address`,
  // without image or device handle.
  //   EFI_INVALID_PARAMETER  null `descriptor`
  //   EFI_NOT_FOUND          no range holds `address`
  [[nodiscard]] EFI_STATUS Describe(EFI_PHYSICAL_ADDRESS address,
                                    EFI_GCD_MEMORY_SPACE_DESCRIPTOR* descriptor);

  std::size_t Count() const { return ranges_.size(); }
  std::uint64_t Lookups() const { return lookups_; }  // calls of Describe

 private:
  static bool Holds(const EFI_GCD_MEMORY_SPACE_DESCRIPTOR& range, EFI_PHYSICAL_ADDRESS address);

  std::vector<EFI_GCD_MEMORY_SPACE_DESCRIPTOR> ranges_;
  std::uint64_t lookups_ = 0;
};

}  // namespace host
