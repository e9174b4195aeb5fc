// A main store laid out like the NVRAM of a PC that has been in use for a while:
// 256 boot options, driver and hot-key options, the global variables, secure boot
// key databases and a few hundred vendor setup and configuration variables, some
// with update chains, a few deleted, a few with UCS-2 names. A small volatile
// store follows it in StoreList, as at run time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/image_builder.h"
#include "uefi/efi_guid.h"

namespace nvbench {

struct VariableId {
  std::u16string Name;
  EFI_GUID Guid;
  std::size_t ValueSize;  // present value, after all updates
};

struct PcLikeStores {
  nvtest::Bytes MainImage;      // a firmware volume, records from kVolumeHeaderSize
  nvtest::Bytes VolatileImage;  // bare store
  std::vector<VariableId> MainVariables;      // in creation (physical) order
  std::vector<VariableId> VolatileVariables;  // in creation order
  std::size_t UpdateRecords = 0;
  std::size_t DeletedRecords = 0;
};

inline constexpr std::size_t kMainStoreSize = 0x40000;
inline constexpr std::size_t kVolatileStoreSize = 0x10000;
inline constexpr std::size_t kMainVariableCount = 400;

PcLikeStores BuildPcLikeStores();

// Points gStateBlock at the two images (main store first, volatile store last)
// and opens them as the driver's start-up does. The images must outlive its use.
void InstallStores(PcLikeStores& stores);

// For benchmark labels: the name with characters above 0x7F shown as '?'.
std::string Printable(const std::u16string& name);

}  // namespace nvbench
