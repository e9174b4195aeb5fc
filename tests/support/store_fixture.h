// GoogleTest fixture for tests that read stores: resets the driver's global
// state around each test, turns builder images into VariableStore descriptors
// and installs them into gStateBlock.StoreList. Tests only (needs GoogleTest).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "store/driver_flags.h"
#include "store/state_block.h"
#include "store/store_navigation.h"
#include "store/store_state.h"
#include "tests/support/image_builder.h"
#include "uefi/efi_status_names.h"

namespace nvtest {

inline constexpr EFI_GUID kVendorA = MakeGuid("8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
inline constexpr EFI_GUID kVendorB = MakeGuid("D719B2CB-3D3A-4596-A3BC-DAD00E67656F");
inline constexpr EFI_GUID kVendorC = MakeGuid("01234567-89AB-CDEF-0123-456789ABCDEF");

// Store flags as the store list uses them.
inline constexpr UINT8 kMainStoreFlags = STORE_NON_VOLATILE;
inline constexpr UINT8 kDefaultsStoreFlags =
    STORE_NON_VOLATILE | STORE_DEFAULTS | STORE_CHECK_EARLIER;  // 0x07
inline constexpr UINT8 kVolatileStoreFlags = 0x00;

// Whether a descriptor is also scanned for writing (FinishStoreScan).
enum class Scan { kReadOnly, kWritable };

// Describes `image` as a store: Base, Size, HeaderSize and Flags, then
// InitStoreNavigation and, for a writable store, FinishStoreScan. The image
// must outlive the descriptor and must not be resized.
inline VariableStore DescribeStore(Bytes& image, UINT8 flags, UINT32 headerSize = 0,
                                   Scan scan = Scan::kWritable) {
  VariableStore store{};
  store.Base = image.data();
  store.Size = image.size();
  store.HeaderSize = headerSize;
  store.Flags = flags;
  InitStoreNavigation(&store);
  if (scan == Scan::kWritable) FinishStoreScan(&store);
  return store;
}

inline NvarRecord* RecordAt(Bytes& image, std::size_t offset) {
  return reinterpret_cast<NvarRecord*>(image.data() + offset);
}

inline NvarRecord* RecordAt(const VariableStore& store, std::size_t offset) {
  return reinterpret_cast<NvarRecord*>(store.Base + offset);
}

// Offset of a record inside its store image (for readable failure messages).
inline std::ptrdiff_t OffsetOf(const VariableStore& store, const void* p) {
  return p == nullptr ? -1 : static_cast<const UINT8*>(p) - store.Base;
}

inline std::string StatusText(EFI_STATUS status) {
  if (const char* name = EfiStatusToString(status)) return name;
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(status));
  return text;
}

inline std::string GuidText(const EFI_GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

inline std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04X", static_cast<unsigned>(c));
      out += esc;
    }
  }
  return out;
}

// The NUL-terminated UCS-2 string at `name`.
inline std::u16string NameOf(const CHAR16* name) { return name == nullptr ? u"" : name; }

#define EXPECT_STATUS(expected, expr) \
  EXPECT_EQ(::nvtest::StatusText(expected), ::nvtest::StatusText(expr))
#define ASSERT_STATUS(expected, expr) \
  ASSERT_EQ(::nvtest::StatusText(expected), ::nvtest::StatusText(expr))
#define EXPECT_GUID(expected, actual) \
  EXPECT_EQ(::nvtest::GuidText(expected), ::nvtest::GuidText(actual))

// Fresh driver state for every test: an empty store set and the initial
// phase flags, restored again afterwards so no descriptor outlives its image.
class StoreStateTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDriverState(); }
  void TearDown() override { ResetDriverState(); }

  static void ResetDriverState() {
    gStateBlock = {};
    gDriverFlags = kInitialDriverFlags;
    gStoreState = {};  // no name cache
  }

  // Appends `store` to StoreList; returns the list's own copy, which is the
  // one the services read and whose EnumCursor they move.
  static VariableStore* Install(const VariableStore& store) {
    if (gStateBlock.StoreCount >= MAX_STORES) {
      ADD_FAILURE() << "StoreList is full";
      std::abort();
    }
    VariableStore* slot = &gStateBlock.StoreList[gStateBlock.StoreCount++];
    *slot = store;
    return slot;
  }

  static void EnterRuntime(bool runtimeAccessCheck = true) {
    gDriverFlags.AtRuntime = 1;
    gDriverFlags.RuntimeAccessCheck = runtimeAccessCheck ? 1 : 0;
  }
};

}  // namespace nvtest
