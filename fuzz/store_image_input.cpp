#include "fuzz/store_image_input.h"

#include <cstring>

#include "fuzz/fuzz_check.h"
#include "store/driver_flags.h"
#include "store/state_block.h"
#include "store/store_header.h"
#include "store/store_navigation.h"
#include "uefi/firmware_volume.h"

namespace nvfuzz {

void HeapImage::Assign(const std::uint8_t* bytes, std::size_t size) {
  bytes_.reset(new std::uint8_t[size]);
  if (size != 0) std::memcpy(bytes_.get(), bytes, size);
  size_ = size;
}

namespace {

// Opens the defaults store nested in `parent` and moves it into its own exact
// copy, so that a read past the nested image is caught rather than landing in
// the parent's next record.
bool OpenDefaultsCopy(const CHAR16* name, const VariableStore& parent, HeapImage& image,
                      VariableStore& out) {
  VariableStore view{};
  if (OpenNestedStore(name, &parent, &view) == nullptr) return false;
  FUZZ_CHECK(view.Base >= parent.Base && view.Size <= parent.Size &&
             view.Base + view.Size <= parent.Base + parent.Size);
  image.Assign(view.Base, view.Size);
  out = view;
  out.Base = image.Data();
  InitStoreNavigation(&out);
  return true;
}

void OpenWritable(VariableStore& store) {
  InitStoreNavigation(&store);
  FinishStoreScan(&store);
  const UINT8* end = store.Base + store.Size;
  FUZZ_CHECK(store.FreeStart >= store.Base + store.HeaderSize && store.FreeStart <= end);
  FUZZ_CHECK(store.GuidCount >= 1 || store.FreeStart == RecordBytes(store.FirstRecord));
  FUZZ_CHECK(store.GuidCount <= static_cast<INT16>(MAX_GUID_INDEX + 1));
  // The last record written ends at FreeStart.
  FUZZ_CHECK(store.FreeStart - store.LastRecordSize >= RecordBytes(store.FirstRecord));
}

}  // namespace

bool InstallInput(const std::uint8_t* data, std::size_t size, InstalledImages& images) {
  if (size < kInputHeaderSize) return false;
  const std::uint8_t mode = data[0];
  const std::size_t rest = size - kInputHeaderSize;
  const std::size_t secondSize = (mode & kModeSecondStore) != 0 ? rest * data[1] / 255 : 0;
  const std::size_t mainSize = rest - secondSize;
  images.Main.Assign(data + kInputHeaderSize, mainSize);
  images.Second.Assign(data + kInputHeaderSize + mainSize, secondSize);

  gStateBlock = {};
  gDriverFlags = kInitialDriverFlags;
  gDriverFlags.AtRuntime = (mode & kModeAtRuntime) != 0;
  gDriverFlags.RuntimeAccessCheck = (mode & kModeNoRuntimeCheck) == 0;

  VariableStore main{};
  main.Base = images.Main.Data();
  main.Size = mainSize;
  const UINT32 volumeHeader = GetStoreHeaderSize(main.Base, main.Size);
  // 72 bytes, or an extended header at 72..212 of 20..160 bytes, padded to 8.
  FUZZ_CHECK(volumeHeader == 0 || volumeHeader == 72 ||
             (volumeHeader % 8 == 0 && volumeHeader >= 96 && volumeHeader <= 376));
  if ((mode & kModeVolume) != 0 && volumeHeader != 0 &&
      volumeHeader + sizeof(EFI_FFS_FILE_HEADER) <= mainSize) {
    main.HeaderSize = volumeHeader + static_cast<UINT32>(sizeof(EFI_FFS_FILE_HEADER));
  }
  const bool readOnlyMain = (mode & kModeReadOnlyMain) != 0;
  if (readOnlyMain) {
    main.Flags = STORE_NON_VOLATILE | STORE_DEFAULTS | STORE_CHECK_EARLIER;
    InitStoreNavigation(&main);
    VariableStore scanned = main;  // a read-only store is not scanned, but the scan must hold
    FinishStoreScan(&scanned);
  } else {
    main.Flags = STORE_NON_VOLATILE;
    OpenWritable(main);
  }

  VariableStore std{};
  VariableStore mfg{};
  const bool haveStd = OpenDefaultsCopy(u"StdDefaults", main, images.StdDefaults, std) &&
                       (mode & (kModeStdAfterMain | kModeStdFirst)) != 0;
  const bool haveMfg = OpenDefaultsCopy(u"MfgDefaults", main, images.MfgDefaults, mfg) &&
                       (mode & kModeMfgFirst) != 0;
  const bool stdFirst = haveStd && (mode & kModeStdFirst) != 0;

  // Search order as the driver builds it: manufacturing defaults, then the
  // standard defaults when they come first, the main store, the standard
  // defaults otherwise, and the volatile store last.
  VariableStore* list = gStateBlock.StoreList;
  UINT32 count = 0;
  if (haveMfg) list[count++] = mfg;
  if (stdFirst) list[count++] = std;
  if (count > 0) main.Flags |= STORE_CHECK_EARLIER;
  gStateBlock.MainStore = &list[count];
  list[count++] = main;
  if (haveStd && !stdFirst) list[count++] = std;
  if ((mode & kModeSecondStore) != 0) {
    VariableStore& volatileStore = list[count++];
    volatileStore.Base = images.Second.Data();
    volatileStore.Size = secondSize;
    volatileStore.Flags = 0;
    OpenWritable(volatileStore);
    gStateBlock.VolatileStore = &volatileStore;
  }
  gStateBlock.StoreCount = count;
  return true;
}

}  // namespace nvfuzz
