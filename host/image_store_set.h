// An image file's bytes with the driver's store list installed over them, as
// the driver's start-up would build it, so that the read services answer for
// the image. Host code: tools and tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "store/state_block.h"

namespace host {

enum class ImageLayout {
  Volume,     // a main-store volume: firmware volume header, FFS file header, records
  StoreOnly,  // a bare record area such as a defaults image: records from byte 0
};

// Name of the nested defaults store that follows the main store.
inline constexpr char16_t kStdDefaultsName[] = u"StdDefaults";

// Owns the image bytes that gStateBlock's store list points into. Only one
// instance may exist at a time, since the store list is global; it puts every
// driver global back to its boot value when it is built and when it goes away.
//
//   Volume:    StoreList = main store (Flags STORE_NON_VOLATILE, opened and
//              scanned), then the "StdDefaults" nested store when that variable
//              exists. MainStore = the main store.
//   StoreOnly: StoreList = one read-only defaults store (Flags 0x07) over the
//              whole image. MainStore = null: there is none.
class ImageStoreSet {
 public:
  // Throws ImageError when the bytes cannot be read as the layout asks.
  ImageStoreSet(std::vector<std::uint8_t> bytes, ImageLayout layout);
  ~ImageStoreSet();
  ImageStoreSet(const ImageStoreSet&) = delete;
  ImageStoreSet& operator=(const ImageStoreSet&) = delete;

  // Reads the file and installs it; throws ImageError.
  static ImageStoreSet FromFile(const std::string& path, ImageLayout layout);
  // Installs `bytes`, read from `path`, which the messages of its ImageError name.
  static ImageStoreSet Named(std::vector<std::uint8_t> bytes, const std::string& path,
                             ImageLayout layout);

  ImageLayout Layout() const { return layout_; }
  std::span<const std::uint8_t> Bytes() const { return bytes_; }
  // Size of the firmware volume header (GetStoreHeaderSize); 0 for StoreOnly.
  std::uint32_t VolumeHeaderSize() const { return volumeHeaderSize_; }

  // The installed stores, in search order.
  std::span<VariableStore> Stores() const;
  VariableStore* DefaultsStore() const { return defaults_; }
  // "main" or "StdDefaults" (a StoreOnly image's one store is "defaults").
  std::string StoreName(const VariableStore* store) const;
  // Offset of `pointer` from the image start.
  std::uint64_t OffsetOf(const void* pointer) const;

 private:
  void InstallVolume();
  void InstallStoreOnly();

  std::vector<std::uint8_t> bytes_;
  ImageLayout layout_;
  std::uint32_t volumeHeaderSize_ = 0;
  VariableStore* defaults_ = nullptr;
};

}  // namespace host
