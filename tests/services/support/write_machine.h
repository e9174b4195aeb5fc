// Fixture for the SetVariable, QueryVariableInfo, lock-list and memory
// overwrite tests: a machine whose main store lives on emulated NOR flash and
// whose volatile store lives in emulated SMRAM, with the StoreList the driver
// builds (main, optional defaults views, volatile), a Super I/O chip on the
// port bus, and optional non-SMM store copies and lock-list pool. Every test
// ends with the flash part free of violations, its write window closed and
// every scratch slot given back.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "host/flash/flash_gtest_checks.h"
#include "host/smm/super_io_device.h"
#include "maintenance/defaults_origins.h"
#include "maintenance/maintenance_state.h"
#include "maintenance/memory_store_access.h"
#include "services/get_variable.h"
#include "services/services_state.h"
#include "services/set_variable_core.h"
#include "services/set_variable_dispatch.h"
#include "services/set_variable_entry.h"
#include "services/store_mirror.h"
#include "services/variable_lock_list.h"
#include "base/base_memory.h"
#include "store/name_cache.h"
#include "store/store_navigation.h"
#include "store/write_head_record.h"
#include "tests/support/flash_store_fixture.h"
#include "tests/support/store_fixture.h"
#include "uefi/variable_attributes.h"

namespace nvtest {

inline constexpr UINT32 kNv = EFI_VARIABLE_NON_VOLATILE;
inline constexpr UINT32 kBs = EFI_VARIABLE_BOOTSERVICE_ACCESS;
inline constexpr UINT32 kRt = EFI_VARIABLE_RUNTIME_ACCESS;
inline constexpr UINT32 kHwErr = EFI_VARIABLE_HARDWARE_ERROR_RECORD;
inline constexpr UINT32 kAppend = EFI_VARIABLE_APPEND_WRITE;
inline constexpr UINT32 kNvBs = kNv | kBs;
inline constexpr UINT32 kNvBsRt = kNv | kBs | kRt;
inline constexpr UINT32 kBsRt = kBs | kRt;

// A vendor GUID that no rule table knows.
inline constexpr EFI_GUID kOwnGuid = MakeGuid("6F1B4F52-2A0C-4F0E-9B7A-3C5D8E9F0A11");

// The SetVariable layers a call can go through.
enum class Layer { Smm, Entry, Dispatch, Core };

inline const char* LayerName(Layer layer) {
  switch (layer) {
    case Layer::Smm: return "SmmSetVariable";
    case Layer::Entry: return "SetVariableEntry";
    case Layer::Dispatch: return "SetVariableDispatch";
    case Layer::Core: return "SetVariableCore";
  }
  return "?";
}

// Test names of a table of cases, from the cases' Name field.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
  return param.param.Name;
}

// `size` bytes that differ from one seed to the next and are never all 0xFF.
inline Bytes Fill(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>((seed + 7 * i) & 0x7F);
  return bytes;
}

struct WriteMachineOptions {
  UINT64 MainSize = 0x10000;
  UINT64 VolatileSize = 0x8000;
};

class WriteMachineTest : public ::testing::Test {
 protected:
  explicit WriteMachineTest(const WriteMachineOptions& options = {})
      : options_(options), machine_(FlashStoreOptions{.RegionSize = options.MainSize}) {}

  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Reboot()); }

  // Starts the machine afresh on what flash holds: the main store is loaded
  // again, the volatile store starts empty, every driver global is reset.
  void Reboot() {
    const EFI_STATUS booted = machine_.Boot();
    ASSERT_FALSE(EFI_ERROR(booted)) << StatusText(booted);
    void* image = nullptr;
    ASSERT_STATUS(EFI_SUCCESS, PlatformAllocatePages(options_.VolatileSize, &image));
    volatileImage_ = static_cast<UINT8*>(image);
    SetMem(volatileImage_, options_.VolatileSize, 0xFF);
    VariableStateBlock& state = gStateBlock;
    VariableStore& volatileStore = state.StoreList[1];
    volatileStore = {};
    volatileStore.Base = volatileImage_;
    volatileStore.Size = options_.VolatileSize;
    volatileStore.Flags = 0;
    volatileStore.Ops = &MemoryStoreAccess;
    InitStoreNavigation(&volatileStore);
    FinishStoreScan(&volatileStore);
    state.VolatileStore = &volatileStore;
    state.StoreCount = 2;
    superIo_.AttachTo(machine_.Platform().Ports());
    // The name cache, as start-up allocates and builds it.
    void* pool = nullptr;
    ASSERT_STATUS(EFI_SUCCESS, PlatformAllocatePool(NAME_CACHE_POOL_SIZE, &pool));
    NameCacheEnable(pool, NAME_CACHE_POOL_SIZE);
    NameCacheRebuild();
  }

  void TearDown() override {
    EXPECT_TRUE(host::NoFlashViolations(Flash()));
    EXPECT_TRUE(host::WriteWindowClosed(Flash()));
    EXPECT_EQ(gStateBlock.ScratchSlotsTaken, 0) << "a scratch slot was not released";
  }

  host::NorFlash& Flash() { return machine_.Flash(); }
  VariableStore& Main() { return *gStateBlock.MainStore; }
  VariableStore& Volatile() { return *gStateBlock.VolatileStore; }
  host::SuperIoDevice& SuperIo() { return superIo_; }

  // --- Calls ----------------------------------------------------------------

  static EFI_STATUS Set(Layer layer, std::u16string name, EFI_GUID guid, UINT32 attributes,
                        Bytes data) {
    void* buffer = data.empty() ? nullptr : data.data();
    return SetSized(layer, std::move(name), guid, attributes, data.size(), buffer);
  }
  static EFI_STATUS Set(std::u16string name, EFI_GUID guid, UINT32 attributes, Bytes data) {
    return Set(Layer::Entry, std::move(name), guid, attributes, std::move(data));
  }
  static EFI_STATUS SetSized(Layer layer, std::u16string name, EFI_GUID guid, UINT32 attributes,
                             UINTN size, void* data) {
    CHAR16* n = name.data();
    switch (layer) {
      case Layer::Smm: return SmmSetVariable(n, &guid, attributes, size, data);
      case Layer::Entry: return SetVariableEntry(n, &guid, attributes, size, data);
      case Layer::Dispatch: return SetVariableDispatch(n, &guid, attributes, size, data);
      case Layer::Core: return SetVariableCore(n, &guid, attributes, size, data);
    }
    return EFI_ABORTED;
  }

  // GetVariable across the StoreList; nothing when it does not succeed.
  static std::optional<Bytes> Get(std::u16string name, EFI_GUID guid,
                                  UINT32* attributes = nullptr) {
    UINTN size = 0;
    EFI_STATUS status = GetVariable(name.data(), &guid, nullptr, &size, nullptr);
    if (status != EFI_BUFFER_TOO_SMALL && status != EFI_SUCCESS) return std::nullopt;
    Bytes value(size + 1);
    status = GetVariable(name.data(), &guid, attributes, &size, value.data());
    if (EFI_ERROR(status)) return std::nullopt;
    value.resize(size);
    return value;
  }

  // --- Store inspection -------------------------------------------------------

  // Bytes a new record could still take without a reclaim.
  static std::size_t RoomLeft(const VariableStore& store) {
    return (store.GuidTableTop - GUID_TABLE_ENTRY_SIZE * store.GuidCount - NVAR_HEADER_SIZE) -
           store.FreeStart;
  }

  // Offset of the write position in a store, and the records from `offset` up.
  static std::size_t FreeOffset(const VariableStore& store) { return store.FreeStart - store.Base; }
  static std::size_t RecordsFrom(const VariableStore& store, std::size_t offset) {
    std::size_t count = 0;
    for (std::size_t at = offset; at + NVAR_HEADER_SIZE <= FreeOffset(store);) {
      const auto* record = reinterpret_cast<const NvarRecord*>(store.Base + at);
      if (record->Signature != NVAR_SIGNATURE || record->Size < NVAR_MIN_SIZE) break;
      ++count;
      at += record->Size;
    }
    return count;
  }
  static const NvarRecord* RecordAtOffset(const VariableStore& store, std::size_t offset) {
    return reinterpret_cast<const NvarRecord*>(store.Base + offset);
  }

  // --- Optional parts of the machine -----------------------------------------

  // Writes "StdDefaults" (holding `image`, a header-less store image) into the
  // main store and puts its view into the StoreList as BuildStoreList does:
  // behind the main store, or ahead of it with NVRAM_MODE_DEFAULTS_FIRST.
  void AddStdDefaults(Bytes image, bool defaultsFirst = false) {
    static constexpr EFI_GUID kDefaults = MakeGuid("4599D26F-1A11-49B8-B91F-858745CFF824");
    ASSERT_STATUS(EFI_SUCCESS,
                  WriteHeadRecord(u"StdDefaults", &kDefaults, kNvBs, image.size(), image.data(),
                                  &Main(), nullptr, nullptr, nullptr, 0));
    VariableStateBlock& state = gStateBlock;
    const VariableStore main = Main();
    const VariableStore volatileStore = Volatile();
    const UINT32 mainIndex = defaultsFirst ? 1 : 0;
    const UINT32 defaultsIndex = defaultsFirst ? 0 : 1;
    state.StoreList[mainIndex] = main;
    if (defaultsFirst) {
      state.StoreList[mainIndex].Flags |= STORE_CHECK_EARLIER;
      state.NvramModeFlags |= 0x04;  // NVRAM_MODE_DEFAULTS_FIRST
    }
    ASSERT_NE(OpenNestedStore(u"StdDefaults", &state.StoreList[mainIndex],
                              &state.StoreList[defaultsIndex]),
              nullptr);
    gMaintenance.Origins.Name[defaultsIndex] = u"StdDefaults";
    state.StoreList[2] = volatileStore;
    state.MainStore = &state.StoreList[mainIndex];
    state.VolatileStore = &state.StoreList[2];
    state.StoreCount = 3;
    NameCacheRebuild();
  }

  // Non-SMM copies of the two stores, as the non-SMM driver keeps them.
  void EnableMirror() {
    mainCopy_.assign(Main().Size, 0);
    volatileCopy_.assign(Volatile().Size, 0);
    syncFlags_ = {0, 0};
    gServices.Mirror = StoreMirror{
        .MainCopy = mainCopy_.data(),
        .MainCopySize = mainCopy_.size(),
        .MainHeaderSize = Main().HeaderSize,
        .VolatileCopy = volatileCopy_.data(),
        .VolatileCopySize = volatileCopy_.size(),
        .SyncFlags = syncFlags_.data(),
    };
  }
  Bytes MainImage() { return Bytes(Main().Base, Main().Base + Main().Size); }
  Bytes VolatileImage() { return Bytes(Volatile().Base, Volatile().Base + Volatile().Size); }

  // The lock-list pool, allocated in emulated SMRAM as start-up allocates it.
  void InstallLockPool(UINTN size = VARIABLE_LOCK_POOL_SIZE) {
    void* pool = nullptr;
    ASSERT_STATUS(EFI_SUCCESS, PlatformAllocatePool(size, &pool));
    ASSERT_STATUS(EFI_SUCCESS, InstallVariableLockPool(pool, size));
  }

  WriteMachineOptions options_;
  FlashBackedStore machine_;
  UINT8* volatileImage_ = nullptr;
  host::SuperIoDevice superIo_;
  Bytes mainCopy_;
  Bytes volatileCopy_;
  std::array<UINT8, 2> syncFlags_{};
};

}  // namespace nvtest
