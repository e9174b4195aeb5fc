// SmmInstallConfigurationTable and the SMST's view of the entries, searched by
// GUID as a driver searches them.
#include <gtest/gtest.h>

#include <optional>

#include "host/smm/smm_platform.h"
#include "platform/platform_state.h"

namespace {

// These tests add, replace and remove configuration table entries and then read them back through
// the table a driver sees. Install goes in through the SMST's own function pointer, and
// DriverSearch walks the SMST's entry array afterwards, so both ends of the path are the driver's.
// A null table pointer means removal. The last test does the same for the system table and shows
// that the two tables do not share entries.
constexpr EFI_GUID kFirst = MakeGuid("01234567-89AB-CDEF-0123-456789ABCDEF");
constexpr EFI_GUID kSecond = MakeGuid("FEDCBA98-7654-3210-FEDC-BA9876543210");

// What a driver finds walking gPlatform.Smst's entries.
std::optional<void*> DriverSearch(const EFI_GUID& guid) {
  // The count and the array pointer are read anew on each search, so an install that changes
  // either one is seen. An empty optional means no entry has the GUID.
  const EFI_SMM_SYSTEM_TABLE2* smst = gPlatform.Smst;
  for (UINTN i = 0; i < smst->NumberOfTableEntries; ++i) {
    if (GuidEquals(smst->SmmConfigurationTable[i].VendorGuid, guid)) {
      return smst->SmmConfigurationTable[i].VendorTable;
    }
  }
  return std::nullopt;
}

// A platform whose configuration tables start empty: without the entries the
// platform itself publishes (the SMM runtime services, the DXE services).
const host::SmmPlatformOptions kEmptyTables{.PublishSmmRuntimeServices = false,
                                            .PublishDxeServices = false};

EFI_STATUS Install(const EFI_GUID* guid, void* table, UINTN size = 8) {
  return gPlatform.Smst->SmmInstallConfigurationTable(gPlatform.Smst, guid, table, size);
}

TEST(SmmConfigurationTable, AddReplaceAndRemoveAreSeenThroughTheSmst) {
  host::SmmPlatform platform(kEmptyTables);
  int a = 0;
  int b = 0;
  int c = 0;
  EXPECT_EQ(gPlatform.Smst->NumberOfTableEntries, 0u);

  ASSERT_EQ(Install(&kFirst, &a), EFI_SUCCESS);
  // The size of 16 differs from the helper's default of 8, so SizeGiven below must have kept the
  // value of this call.
  ASSERT_EQ(Install(&kSecond, &b, 16), EFI_SUCCESS);
  EXPECT_EQ(gPlatform.Smst->NumberOfTableEntries, 2u);
  EXPECT_EQ(DriverSearch(kFirst), std::optional<void*>(&a));
  EXPECT_EQ(DriverSearch(kSecond), std::optional<void*>(&b));
  EXPECT_EQ(platform.SmmConfiguration().SizeGiven(kSecond), std::optional<UINTN>(16));

  // The GUID is already present, so the pointer changes from a to c and the count stays at 2.
  ASSERT_EQ(Install(&kFirst, &c), EFI_SUCCESS);
  EXPECT_EQ(gPlatform.Smst->NumberOfTableEntries, 2u) << "a replacement adds no entry";
  EXPECT_EQ(DriverSearch(kFirst), std::optional<void*>(&c));

  // Removing the first entry must leave the second one reachable within a count of 1, or a driver
  // that stops at the count would miss it.
  ASSERT_EQ(Install(&kFirst, nullptr), EFI_SUCCESS);
  EXPECT_EQ(gPlatform.Smst->NumberOfTableEntries, 1u);
  EXPECT_EQ(DriverSearch(kFirst), std::nullopt);
  EXPECT_EQ(DriverSearch(kSecond), std::optional<void*>(&b));
  // The host's own lookup must agree with the walk a driver makes.
  EXPECT_EQ(platform.SmmConfiguration().Find(kSecond), std::optional<void*>(&b));

  ASSERT_EQ(Install(&kSecond, nullptr), EFI_SUCCESS);
  EXPECT_EQ(gPlatform.Smst->NumberOfTableEntries, 0u);
}

TEST(SmmConfigurationTable, RefusedCallsLeaveTheTableAsItWas) {
  host::SmmPlatform platform(kEmptyTables);
  int a = 0;
  ASSERT_EQ(Install(&kFirst, &a), EFI_SUCCESS);
  // A null table asks for removal, and kSecond was never installed, so there is nothing to remove
  // and the call reports that.
  EXPECT_EQ(Install(&kSecond, nullptr), EFI_NOT_FOUND) << "removal of an absent GUID";
  EXPECT_EQ(Install(nullptr, &a), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gPlatform.Smst->NumberOfTableEntries, 1u);
  EXPECT_EQ(DriverSearch(kFirst), std::optional<void*>(&a));
}

TEST(SystemConfigurationTable, IsPublishedInTheSystemTable) {
  host::SmmPlatform platform(kEmptyTables);
  int hobList = 0;
  // A size of 0 is accepted here, as the entry holds only the GUID and the pointer.
  ASSERT_EQ(platform.SystemConfiguration().Install(&kFirst, &hobList, 0), EFI_SUCCESS);
  ASSERT_EQ(gPlatform.SystemTable->NumberOfTableEntries, 1u);
  EXPECT_TRUE(GuidEquals(gPlatform.SystemTable->ConfigurationTable[0].VendorGuid, kFirst));
  EXPECT_EQ(gPlatform.SystemTable->ConfigurationTable[0].VendorTable, &hobList);
  EXPECT_EQ(gPlatform.Smst->NumberOfTableEntries, 0u) << "the SMM table is a separate one";
}

}  // namespace
