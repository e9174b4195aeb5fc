#include "host/image_store_set.h"

#include <utility>

#include "host/driver_state.h"
#include "host/image_error.h"
#include "host/image_file.h"
#include "store/store_header.h"
#include "store/store_navigation.h"
#include "uefi/firmware_volume.h"

namespace host {

namespace {

constexpr std::uint32_t kFfsFileHeaderSize = sizeof(EFI_FFS_FILE_HEADER);

}  // namespace

ImageStoreSet::ImageStoreSet(std::vector<std::uint8_t> bytes, ImageLayout layout)
    : bytes_(std::move(bytes)), layout_(layout) {
  host::ResetDriverState();
  if (layout_ == ImageLayout::Volume) {
    InstallVolume();
  } else {
    InstallStoreOnly();
  }
}

ImageStoreSet::~ImageStoreSet() { host::ResetDriverState(); }

ImageStoreSet ImageStoreSet::FromFile(const std::string& path, ImageLayout layout) {
  return Named(ReadImageFile(path), path, layout);  // ReadImageFile's messages name the file
}

ImageStoreSet ImageStoreSet::Named(std::vector<std::uint8_t> bytes, const std::string& path,
                                   ImageLayout layout) {
  try {
    return ImageStoreSet(std::move(bytes), layout);
  } catch (const ImageError& error) {
    throw ImageError(path + ": " + error.what());
  }
}

void ImageStoreSet::InstallVolume() {
  volumeHeaderSize_ = GetStoreHeaderSize(bytes_.data(), bytes_.size());
  if (volumeHeaderSize_ == 0) throw ImageError("not an NVRAM image (no firmware volume header)");
  // A 72-byte volume header plus the 24-byte file header puts the first record at 96. This check
  // and the one above run before the store list is touched, since a throwing constructor doesn't
  // run the destructor.
  const std::uint64_t headerSize = std::uint64_t{volumeHeaderSize_} + kFfsFileHeaderSize;
  // The records area and GUID table entry 0 must fit behind the headers.
  if (bytes_.size() < headerSize + GUID_TABLE_ENTRY_SIZE) {
    throw ImageError("not an NVRAM image (too small for its volume and file headers)");
  }
  VariableStore& main = gStateBlock.StoreList[0];
  main.Base = bytes_.data();
  main.Size = bytes_.size();
  main.HeaderSize = static_cast<UINT32>(headerSize);
  main.Flags = STORE_NON_VOLATILE;
  main.Ops = nullptr;  // the tools only read
  InitStoreNavigation(&main);
  FinishStoreScan(&main);
  gStateBlock.StoreCount = 1;
  gStateBlock.MainStore = &main;

  // The main store is set up and counted before the nested one is looked up in it. Without a
  // defaults variable the count stays 1 and defaults_ stays null.
  defaults_ = OpenNestedStore(kStdDefaultsName, &main, &gStateBlock.StoreList[1]);
  if (defaults_ != nullptr) gStateBlock.StoreCount = 2;
}

void ImageStoreSet::InstallStoreOnly() {
  if (bytes_.size() < GUID_TABLE_ENTRY_SIZE) {
    throw ImageError("not a store image (smaller than one GUID table entry)");
  }
  // Described as OpenNestedStore describes a defaults store: read-only, not scanned.
  VariableStore& store = gStateBlock.StoreList[0];
  store.Base = bytes_.data();
  store.Size = bytes_.size();
  store.HeaderSize = 0;
  store.Flags = STORE_NON_VOLATILE | STORE_DEFAULTS | STORE_CHECK_EARLIER;
  store.Ops = nullptr;
  InitStoreNavigation(&store);
  gStateBlock.StoreCount = 1;
  defaults_ = &store;
}

// The span covers only the installed entries and views the global list, so it is of use only while
// this object lives.
std::span<VariableStore> ImageStoreSet::Stores() const {
  return {gStateBlock.StoreList, gStateBlock.StoreCount};
}

std::string ImageStoreSet::StoreName(const VariableStore* store) const {
  if (store == gStateBlock.MainStore) return "main";
  if (store == defaults_) return layout_ == ImageLayout::Volume ? "StdDefaults" : "defaults";
  return "unknown";
}

std::uint64_t ImageStoreSet::OffsetOf(const void* pointer) const {
  // The pointer must lie within the image bytes; the subtraction has no meaning for other memory.
  return static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(pointer) - bytes_.data());
}

}  // namespace host
