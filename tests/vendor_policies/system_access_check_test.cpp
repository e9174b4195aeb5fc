// SystemAccessCheck grants setup access only for one byte 0 that lives for
// this boot alone and is out of the operating system's reach.
#include <gtest/gtest.h>

#include "tests/secureboot/secure_boot_machine.h"
#include "vendor_policies/system_access_check.h"

namespace sbtest {
namespace {

using SystemAccessCheckTest = SecureBootMachineTest;

TEST_F(SystemAccessCheckTest, OnlyAOneByteZeroWithBootServiceAccessAloneGrantsAccess) {
  struct Case {
    const char* Name;
    std::optional<Bytes> Value;
    UINT32 Attributes;
    BOOLEAN Granted;
  };
  const Case cases[] = {
      {"zero, boot services only", Bytes{0}, kBs, 1},
      {"absent", std::nullopt, kBs, 0},
      {"non-volatile", Bytes{0}, kNvBs, 0},
      {"runtime-visible", Bytes{0}, kBsRt, 0},
      {"one", Bytes{1}, kBs, 0},
      {"two bytes", Bytes{0, 0}, kBs, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
    if (c.Value) {
      ASSERT_EQ(Set(u"SystemAccess", kSystemAccessGuid, c.Attributes, *c.Value), EFI_SUCCESS);
    }
    // The same value under another GUID counts for nothing.
    ASSERT_EQ(Set(u"SystemAccess", kOwnGuid, kBs, {0}), EFI_SUCCESS);
    EXPECT_EQ(SystemAccessCheck(), c.Granted);
  }
}

}  // namespace
}  // namespace sbtest
