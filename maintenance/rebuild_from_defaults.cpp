// Rebuilding the main store from its defaults: the defaults images first, then
// the variables that the rebuild filter keeps. A variable left out reads from
// the standard defaults store afterwards.
#include "maintenance/rebuild_from_defaults.h"

#include "maintenance/defaults_rebuild_filter.h"
#include "maintenance/keep_filters.h"
#include "maintenance/status_codes.h"
#include "maintenance/store_copy.h"
#include "base/base_memory.h"
#include "maintenance/store_rewrite.h"
#include "platform/boot_services.h"
#include "platform/platform_services.h"
#include "store/copy_variable.h"
#include "store/nvram_guids.h"
#include "store/scratch_pool.h"
#include "store/store_navigation.h"

namespace {

// Where the defaults images come from: the store itself, or the raw section of
// the build-time defaults file (boot-services pool, freed by the caller).
struct DefaultsSource {
  VariableStore Store;
  void* Section;  // null when the store itself is the source
};

// Smallest image a store descriptor can describe: its GUID table entry 0.
constexpr UINTN kSmallestImage = GUID_TABLE_ENTRY_SIZE;

EFI_STATUS ReadDefaultsFile(DefaultsSource* source) {
  void* section = nullptr;
  UINTN size = 0;
  EFI_STATUS status = PlatformReadFirmwareSection(&DefaultsFileGuid, EFI_SECTION_RAW, &section, &size);
  if (EFI_ERROR(status)) return status;
  if (section == nullptr || size < kSmallestImage) {
    PlatformFreeBootPool(section);
    return EFI_VOLUME_CORRUPTED;
  }
  source->Section = section;
  source->Store.Base = static_cast<UINT8*>(section);
  source->Store.Size = size;
  source->Store.Flags = STORE_NON_VOLATILE | STORE_DEFAULTS | STORE_CHECK_EARLIER;
  source->Store.HeaderSize = 0;
  source->Store.Ops = nullptr;
  InitStoreNavigation(&source->Store);
  return EFI_SUCCESS;
}

// The two defaults images, then the rest through the filter.
EFI_STATUS CopyIntoRebuilt(const VariableStore* from, const VariableStore* store,
                           VariableStore* temporary, UINT8 mode) {
  static constexpr const CHAR16* kImages[] = {u"StdDefaults", u"MfgDefaults"};
  for (const CHAR16* name : kImages) {
    const EFI_STATUS status = CopyVariable(name, &DefaultsVariableGuid, from, temporary);
    if (EFI_ERROR(status) && status != EFI_NOT_FOUND) return status;
  }
  VariableStore standard{};
  const DefaultsRebuildContext context{OpenNestedStore(u"StdDefaults", from, &standard), mode};
  return CopyStoreVariables(store, temporary, DefaultsRebuildFilter, &context,
                            (mode & DEFAULTS_REBUILD_KEEP_ESSENTIAL) != 0 ? RunRecoveryExtraCopies
                                                                          : nullptr);
}

UINTN UsedLength(const VariableStore* store) { return AddressOf(store->FreeStart) - AddressOf(store->Base); }

}  // namespace

EFI_STATUS RebuildFromDefaults(VariableStore* store, bool fromFirmwareVolume, UINT8 mode) {
  PlatformReportStatus(EFI_PROGRESS_CODE, NVRAM_DEFAULTS_REBUILD_PROGRESS);
  VariableStore temporary{};
  EFI_STATUS status = CreateMemoryStore(&temporary, store->Size, store->HeaderSize, store->Flags);
  if (EFI_ERROR(status)) return status;
  CopyMem(temporary.Base, store->Base, store->HeaderSize);

  DefaultsSource source{};
  if (fromFirmwareVolume) {
    status = ReadDefaultsFile(&source);
    if (EFI_ERROR(status)) {
      ReleaseScratch(temporary.Base);
      return status;
    }
  }
  const VariableStore* from = source.Section != nullptr ? &source.Store : store;
  status = CopyIntoRebuilt(from, store, &temporary, mode);
  PlatformFreeBootPool(source.Section);

  const bool empty = temporary.FreeStart == RecordBytes(temporary.FirstRecord);
  const bool unchanged = source.Section == nullptr && UsedLength(&temporary) == UsedLength(store);
  if (!EFI_ERROR(status) && !empty && !unchanged) {
    status = RewriteStore(store, &temporary, store->Ops);
  }
  ReleaseScratch(temporary.Base);
  return status;
}
