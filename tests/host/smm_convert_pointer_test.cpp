// Runtime ConvertPointer as the driver calls it, identity or with an offset.
#include <gtest/gtest.h>

#include "host/smm/smm_platform.h"
#include "platform/platform_services.h"
#include "platform/platform_state.h"

namespace {

// The table of cases drives ConvertPointer with identity, positive and negative offsets and with
// null pointers, and compares the status, the pointer left behind and the recorded call. A case
// gets its own platform, so its call log must hold exactly one record. Disposition 0 goes through
// PlatformConvertPointer, which takes no disposition, and other values go straight to the runtime
// services table. For the downward case, 0x7F001000 minus 0x7F000000 leaves 0x1000. A refused call
// is recorded too, with its pointer unchanged.
TEST(ConvertPointer, AppliesTheConfiguredOffsetAndRecordsEachCall) {
  struct Case {
    const char* what;
    INTN offset;
    UINTN pointer;
    UINTN disposition;
    EFI_STATUS status;
    UINTN converted;
  };
  const Case cases[] = {
      {"identity", 0, 0x7F001000, 0, EFI_SUCCESS, 0x7F001000},
      {"upward", 0x1000, 0x7F001000, 0, EFI_SUCCESS, 0x7F002000},
      {"downward", -0x7F000000, 0x7F001000, 0, EFI_SUCCESS, 0x1000},
      {"null pointer", 0x1000, 0, 0, EFI_INVALID_PARAMETER, 0},
      {"null optional pointer", 0x1000, 0, host::EFI_OPTIONAL_PTR, EFI_SUCCESS, 0},
  };
  for (const Case& c : cases) {
    host::SmmPlatform platform;
    platform.PointerConversion().SetOffset(c.offset);
    void* pointer = reinterpret_cast<void*>(c.pointer);
    EFI_STATUS status = c.disposition == 0
                            ? PlatformConvertPointer(&pointer)
                            : gPlatform.RuntimeServices->ConvertPointer(c.disposition, &pointer);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(reinterpret_cast<UINTN>(pointer), c.converted) << c.what;
    const auto& calls = platform.PointerConversion().Calls();
    ASSERT_EQ(calls.size(), 1u) << c.what;
    EXPECT_EQ(calls[0].Before, c.pointer) << c.what;
    EXPECT_EQ(calls[0].After, c.converted) << c.what;
    EXPECT_EQ(calls[0].DebugDisposition, c.disposition) << c.what;
    EXPECT_EQ(calls[0].Status, c.status) << c.what;
  }
}

TEST(ConvertPointer, ANullAddressIsRefused) {
  host::SmmPlatform platform;
  // Here the address of the pointer is null, so there is no pointer to read or write. This differs
  // from the null pointer case above, and the optional disposition does not come into it.
  EXPECT_EQ(gPlatform.RuntimeServices->ConvertPointer(0, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
