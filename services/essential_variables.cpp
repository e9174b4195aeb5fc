// The essential-variable tables and their predicates.
#include "services/essential_variables.h"

#include "store/variable_list_match.h"
#include "uefi/guids.h"

namespace {

// These GUIDs are compared as whole values, so a mistyped but well-formed one still compiles and
// silently stops its table row from matching the intended variable.
constexpr EFI_GUID kSecureBootSetupGuid = MakeGuid("7B59104A-C00D-4158-87FF-F04D6396A915");
constexpr EFI_GUID kVendorKeysGuid = MakeGuid("77FA9ABD-0359-4D32-BD60-28F4E78F784B");
constexpr EFI_GUID kMemoryOverwriteControlGuid = MakeGuid("E20939BE-32D4-41BE-A150-897F85D49829");
constexpr EFI_GUID kFirmwareUpdateStatusGuid = MakeGuid("2FE2CBFC-B9AA-4A93-AB5B-40173B581C42");
constexpr EFI_GUID kTlsCaCertificateGuid = MakeGuid("FD2340D0-3DAB-4349-A6C7-3B4F12B48EAE");
constexpr EFI_GUID kNetworkStackGuid = MakeGuid("D1405D16-7AFC-4695-BB12-41459D3695A2");
constexpr EFI_GUID kDeploymentModeGuid = MakeGuid("97E8965F-C761-4F48-B6E4-9FFA9CB2A2D6");
// Kept apart from kVendorKeysGuid: under this GUID only the name VendorKeysNv is listed, while the
// other is listed with a wildcard name.
constexpr EFI_GUID kVendorKeysNvGuid = MakeGuid("550E42E1-B6FA-4E99-BBD9-1A901F001D7A");
constexpr EFI_GUID kSecureVerifyKeyGuid = MakeGuid("E9ED4E6B-279B-4FBF-82E6-BDFCCAC54FF9");
constexpr EFI_GUID kSavedSetupGuid = MakeGuid("7517573A-796D-4856-9E1C-86F033B506FA");
constexpr EFI_GUID kEssentialVendorGuid = MakeGuid("01368881-C4AD-4B1D-B631-D57A8EC8DB6B");

}  // namespace

// The row with the null name ends the table, so new rows go before it. A "*" row covers its whole
// GUID; the others need both name and GUID to agree, so PK under another GUID is not essential by
// this table.
const VariableListEntry EssentialVariableList[] = {
    {u"KEK", EFI_GLOBAL_VARIABLE},
    {u"PK", EFI_GLOBAL_VARIABLE},
    {u"*", EFI_IMAGE_SECURITY_DATABASE_GUID},
    {u"SecureBootSetup", kSecureBootSetupGuid},
    {u"*", kVendorKeysGuid},
    {u"ConIn", EFI_GLOBAL_VARIABLE},
    {u"ConOut", EFI_GLOBAL_VARIABLE},
    {u"MemoryOverwriteRequestControl", kMemoryOverwriteControlGuid},
    {u"FmpVersion", kFirmwareUpdateStatusGuid},
    {u"LastAttemptStatus", kFirmwareUpdateStatusGuid},
    {u"LastAttemptVersion", kFirmwareUpdateStatusGuid},
    {u"TlsCaCertificate", kTlsCaCertificateGuid},
    {u"NetworkStackVar", kNetworkStackGuid},
    {u"DeploymentModeNv", kDeploymentModeGuid},
    {u"VendorKeysNv", kVendorKeysNvGuid},
    {u"OlviSecureVerifyKey", kSecureVerifyKeyGuid},
    {u"SaveVORDEXSetup", kSavedSetupGuid},
    {nullptr, {}},
};

// Broader than the table above for the global GUID: BootOrder there matches no row of
// EssentialVariableList, which names just KEK, PK, ConIn and ConOut under it, but does match the
// wildcard here.
const VariableListEntry EssentialGuidList[] = {
    {u"*", EFI_GLOBAL_VARIABLE},
    {u"*", kEssentialVendorGuid},
    {nullptr, {}},
};

BOOLEAN IsEssentialVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid) {
  return MatchVariableList(EssentialVariableList, VariableName, VendorGuid) ? 1 : 0;
}

// The name is passed on although both rows are wildcards; the signature equals that of
// IsEssentialVariable, so either can serve as the same kind of filter.
BOOLEAN IsEssentialGuid(const CHAR16* VariableName, const EFI_GUID* VendorGuid) {
  return MatchVariableList(EssentialGuidList, VariableName, VendorGuid) ? 1 : 0;
}
