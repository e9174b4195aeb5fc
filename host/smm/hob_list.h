// A HOB list laid out in host memory as the PEI phase leaves it for DXE: the
// phase hand-off (PHIT) HOB first, the HOBs added in order, and the end-of-list
// HOB last. Every HOB starts 8-byte aligned and its length is a multiple of 8.
//
// The list lives in one block of ordinary host memory (never inside the
// emulated SMRAM) taken at construction, so it never moves: a pointer published
// in the system configuration table stays valid while HOBs are added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "uefi/hob.h"

namespace host {

// The NVRAM hand-off block's fields, as the platform fills them.
struct NvramHandOff {
  UINT64 NvramAddress;   // flash address of the primary region
  UINT64 BackupAddress;  // flash address of the second region; 0 for none
  UINT32 NvramSize;      // size of each region in bytes
  UINT32 ModeFlags;      // NVRAM_MODE_... bits
};

// Byte offsets of the fields in the hand-off block's data, which follows the
// 24-byte GUID HOB header. Bytes 20..23 are reserved and written as zero.
inline constexpr std::size_t kHandOffNvramAddress = 0;
inline constexpr std::size_t kHandOffBackupAddress = 8;
inline constexpr std::size_t kHandOffNvramSize = 16;
inline constexpr std::size_t kHandOffModeFlags = 24;
inline constexpr std::size_t kHandOffDataSize = 28;

class HobList {
 public:
  static constexpr std::size_t kDefaultCapacity = 0x10000;

  // `capacity` bytes of list memory (rounded up to 8), room for the PHIT and
  // end HOBs at least. Bytes past the end HOB hold kFreshFill.
  explicit HobList(std::size_t capacity = kDefaultCapacity);
  HobList(const HobList&) = delete;
  HobList& operator=(const HobList&) = delete;

  // The first HOB, which is what the system configuration table points to.
  void* Start() { return words_.get(); }
  const void* Start() const { return words_.get(); }
  // Bytes from the first HOB to the end of the end-of-list HOB.
  std::size_t Size() const { return used_; }
  std::size_t Capacity() const { return capacity_; }

  // Appends a HOB of `type` whose body (after the 8-byte generic header) is
  // `body`, zero-padded to a multiple of 8. Returns the body in list memory.
  // Throws std::invalid_argument for the end-of-list type and std::length_error
  // when the HOB's 16-bit length or the list memory cannot hold it.
  std::uint8_t* AddHob(UINT16 type, std::span<const std::uint8_t> body);

  // Appends a GUID extension HOB named `name` carrying `data`. Returns the data
  // in list memory (24 bytes after the HOB's start). Throws as AddHob.
  std::uint8_t* AddGuidHob(const EFI_GUID& name, std::span<const std::uint8_t> data);

  // Appends the NVRAM hand-off block under NvramHobGuid: 28 bytes of data laid
  // out at the kHandOff... offsets, a HOB of 56 bytes. Returns its data.
  std::uint8_t* AddNvramHandOff(const NvramHandOff& block);

  // The data of the first NvramHobGuid HOB in list memory, or null; the driver
  // clears a mode bit there after boot.
  std::uint8_t* NvramHandOffData();
  // The fields as the hand-off block's data holds them now, or none.
  std::optional<NvramHandOff> NvramHandOffNow() const;

 private:
  std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(words_.get()); }
  const std::uint8_t* Bytes() const { return reinterpret_cast<const std::uint8_t*>(words_.get()); }
  const std::uint8_t* FindGuidHobData(const EFI_GUID& name) const;
  void WriteEndAndHandOff();

  std::size_t capacity_;
  std::unique_ptr<std::uint64_t[]> words_;  // 8-byte alignment for every HOB
  std::size_t used_ = 0;                    // end HOB included
};

}  // namespace host
