// Which variables a rebuild that must drop some still keeps: the essential
// tables and the keep-filter lists built from them.
#include <gtest/gtest.h>

#include "maintenance/hook_lists.h"
#include "maintenance/keep_filters.h"
#include "services/essential_variables.h"
#include "store/nvram_guids.h"
#include "tests/support/store_fixture.h"
#include "uefi/guids.h"

namespace nvtest {
namespace {

// Checks a table of name and GUID pairs against the two essential lists, then against the keep
// filters that combine them. Each row carries the expected answer of both lists, and the filter
// test derives its own expectations from the same two flags: recovery follows the first, reclaim
// follows either. A changed row therefore affects both tests. The names of the two defaults images
// are checked separately, since another filter keeps them.
const EFI_GUID kSecureBootSetup = MakeGuid("7B59104A-C00D-4158-87FF-F04D6396A915");
const EFI_GUID kVendorKeys = MakeGuid("77FA9ABD-0359-4D32-BD60-28F4E78F784B");
const EFI_GUID kMemoryOverwrite = MakeGuid("E20939BE-32D4-41BE-A150-897F85D49829");
const EFI_GUID kFirmwareUpdate = MakeGuid("2FE2CBFC-B9AA-4A93-AB5B-40173B581C42");
const EFI_GUID kTls = MakeGuid("FD2340D0-3DAB-4349-A6C7-3B4F12B48EAE");
const EFI_GUID kNetwork = MakeGuid("D1405D16-7AFC-4695-BB12-41459D3695A2");
const EFI_GUID kDeployment = MakeGuid("97E8965F-C761-4F48-B6E4-9FFA9CB2A2D6");
const EFI_GUID kVendorKeysNv = MakeGuid("550E42E1-B6FA-4E99-BBD9-1A901F001D7A");
const EFI_GUID kSecureVerify = MakeGuid("E9ED4E6B-279B-4FBF-82E6-BDFCCAC54FF9");
const EFI_GUID kSavedSetup = MakeGuid("7517573A-796D-4856-9E1C-86F033B506FA");
const EFI_GUID kEssentialVendor = MakeGuid("01368881-C4AD-4B1D-B631-D57A8EC8DB6B");
// The control: no row with this GUID is essential, whatever its name, so a match on the name alone
// would show up.
const EFI_GUID kUnlisted = MakeGuid("0C1D2E3F-4A5B-6C7D-8E9F-A0B1C2D3E4F5");

// The flags are independent. "KEK" has both, "db" just the first, "Timeout" just the second and
// "Other" neither.
struct Row {
  const CHAR16* Name;
  const EFI_GUID* Guid;
  bool EssentialVariable;
  bool EssentialGuid;
};

// Some entries match by GUID alone: "AnyName" and "Whatever" count as essential variables although
// nothing lists such names. Others need the exact name, so "ErrOut" fails where "ConIn" and
// "ConOut" pass. The second flag follows the GUID, true for the global variable GUID and
// kEssentialVendor under any name in the table.
const Row kRows[] = {
    {u"KEK", &EFI_GLOBAL_VARIABLE, true, true},
    {u"PK", &EFI_GLOBAL_VARIABLE, true, true},
    {u"db", &EFI_IMAGE_SECURITY_DATABASE_GUID, true, false},
    {u"AnyName", &EFI_IMAGE_SECURITY_DATABASE_GUID, true, false},
    {u"SecureBootSetup", &kSecureBootSetup, true, false},
    {u"Other", &kSecureBootSetup, false, false},
    {u"Whatever", &kVendorKeys, true, false},
    {u"ConIn", &EFI_GLOBAL_VARIABLE, true, true},
    {u"ConOut", &EFI_GLOBAL_VARIABLE, true, true},
    {u"ErrOut", &EFI_GLOBAL_VARIABLE, false, true},
    {u"MemoryOverwriteRequestControl", &kMemoryOverwrite, true, false},
    {u"MemoryOverwriteRequestControlLock", &kMemoryOverwrite, false, false},
    {u"FmpVersion", &kFirmwareUpdate, true, false},
    {u"LastAttemptStatus", &kFirmwareUpdate, true, false},
    {u"LastAttemptVersion", &kFirmwareUpdate, true, false},
    {u"TlsCaCertificate", &kTls, true, false},
    {u"NetworkStackVar", &kNetwork, true, false},
    {u"DeploymentModeNv", &kDeployment, true, false},
    {u"VendorKeysNv", &kVendorKeysNv, true, false},
    {u"OlviSecureVerifyKey", &kSecureVerify, true, false},
    {u"SaveVORDEXSetup", &kSavedSetup, true, false},
    {u"Setup", &kEssentialVendor, false, true},
    {u"Timeout", &EFI_GLOBAL_VARIABLE, false, true},
    {u"BootOrder", &EFI_GLOBAL_VARIABLE, false, true},
    // Near misses: case, GUID, prefix and extension of listed names.
    {u"kek", &EFI_GLOBAL_VARIABLE, false, true},
    {u"KEK", &kUnlisted, false, false},
    {u"PKx", &kSecureBootSetup, false, false},
    {u"ConIn", &kEssentialVendor, false, true},
    {u"FmpVersio", &kFirmwareUpdate, false, false},
    {u"*", &kUnlisted, false, false},
    {u"Setup", &kUnlisted, false, false},
};

TEST(EssentialVariables, BothListsOverTheirTables) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(::testing::Message() << Narrow(row.Name) << " " << GuidText(*row.Guid));
    // The `!= 0` turns the returned value into a bool, so any nonzero answer compares equal to
    // true.
    EXPECT_EQ(IsEssentialVariable(row.Name, row.Guid) != 0, row.EssentialVariable);
    EXPECT_EQ(IsEssentialGuid(row.Name, row.Guid) != 0, row.EssentialGuid);
  }
  // A null name is refused even with a GUID that makes every name essential to IsEssentialGuid, so
  // the pointers have to be tested before the lists are searched.
  EXPECT_FALSE(IsEssentialVariable(nullptr, &EFI_GLOBAL_VARIABLE));
  EXPECT_FALSE(IsEssentialVariable(u"KEK", nullptr));
  EXPECT_FALSE(IsEssentialGuid(nullptr, &EFI_GLOBAL_VARIABLE));
  EXPECT_FALSE(IsEssentialGuid(u"KEK", nullptr));
}

// Recovery keeps only the essential variables; a reclaim's second pass also
// every variable of the essential GUIDs and everything a defaults store backs.
TEST(EssentialVariables, KeepFilterLists) {
  // Matters for rows that expect false, such as "Setup" under kUnlisted: a defaults store left by
  // another test could back them and make the reclaim filters match.
  gStateBlock = {};  // no defaults stores: only the two images' names are backed
  for (const Row& row : kRows) {
    SCOPED_TRACE(::testing::Message() << Narrow(row.Name) << " " << GuidText(*row.Guid));
    // For example "Timeout" under the global GUID has the flags false and true, so recovery drops
    // it and reclaim keeps it.
    EXPECT_EQ(MatchesAnyFilter(RecoveryKeepFilters, row.Name, row.Guid) != 0,
              row.EssentialVariable);
    EXPECT_EQ(MatchesAnyFilter(ReclaimKeepFilters, row.Name, row.Guid) != 0,
              row.EssentialVariable || row.EssentialGuid);
  }
  // Neither name is in kRows; reclaim keeps them as defaults images, and recovery does not. The
  // last check shows that the GUID has to match as well.
  for (const CHAR16* name : {u"StdDefaults", u"MfgDefaults"}) {
    EXPECT_TRUE(MatchesAnyFilter(ReclaimKeepFilters, name, &DefaultsVariableGuid));
    EXPECT_FALSE(MatchesAnyFilter(RecoveryKeepFilters, name, &DefaultsVariableGuid));
    EXPECT_FALSE(MatchesAnyFilter(ReclaimKeepFilters, name, &kUnlisted));
  }
  // One character too many and one too few: the comparison covers the whole name, not a prefix in
  // either direction.
  EXPECT_FALSE(MatchesAnyFilter(ReclaimKeepFilters, u"StdDefaultsX", &DefaultsVariableGuid));
  EXPECT_FALSE(MatchesAnyFilter(ReclaimKeepFilters, u"StdDefault", &DefaultsVariableGuid));
}

}  // namespace
}  // namespace nvtest
