// The constant tables of the UEFI-defined variables, in the order they are searched.
#include "services/variable_rule_tables.h"

namespace {

// Holds the names and attribute values that writes to UEFI-defined variables are checked against.
// Two tables list exact names and one lists patterns for numbered names; each ends in a null name,
// which is what stops a scan. Attributes are compared as whole values, so a row's value is neither
// a minimum nor a mask.
constexpr UINT32 kBsRt = 0x06;      // BOOTSERVICE_ACCESS | RUNTIME_ACCESS
constexpr UINT32 kNvBsRt = 0x07;    // NON_VOLATILE | BOOTSERVICE_ACCESS | RUNTIME_ACCESS
constexpr UINT32 kNvBsRtAt = 0x27;  // kNvBsRt | TIME_BASED_AUTHENTICATED_WRITE_ACCESS

}  // namespace

const VariableAttributeRule GlobalVariableTable[] = {
    {u"LangCodes", kBsRt},
    {u"Lang", kNvBsRt},
    {u"Timeout", kNvBsRt},
    {u"PlatformLangCodes", kBsRt},
    {u"PlatformLang", kNvBsRt},
    {u"ConIn", kNvBsRt},
    {u"ConOut", kNvBsRt},
    {u"ErrOut", kNvBsRt},
    {u"ConInDev", kBsRt},
    {u"ConOutDev", kBsRt},
    {u"ErrOutDev", kBsRt},
    {u"BootOrder", kNvBsRt},
    {u"BootNext", kNvBsRt},
    {u"BootCurrent", kBsRt},
    {u"BootOptionSupport", kBsRt},
    {u"DriverOrder", kNvBsRt},
    {u"SysPrepOrder", kNvBsRt},
    {u"HwErrRecSupport", kNvBsRt},
    {u"OsIndicationsSupported", kBsRt},
    {u"OsIndications", kNvBsRt},
    {u"SetupMode", kBsRt},
    {u"KEK", kNvBsRtAt},
    {u"PK", kNvBsRtAt},
    {u"SignatureSupport", kBsRt},
    {u"SecureBoot", kBsRt},
    {u"KEKDefault", kBsRt},
    {u"PKDefault", kBsRt},
    {u"dbDefault", kBsRt},
    {u"dbxDefault", kBsRt},
    {u"dbtDefault", kBsRt},
    {u"VendorKeys", kBsRt},
    {u"dbrDefault", kBsRt},
    {u"OsRecoveryOrder", kNvBsRtAt},
    {u"AuditMode", kBsRt},
    {u"DeployedMode", kBsRt},
    {nullptr, 0},
};
// The extra row is the null terminator: 35 names make 36 rows.
static_assert(sizeof(GlobalVariableTable) / sizeof(GlobalVariableTable[0]) ==
              GLOBAL_VARIABLE_TABLE_ROWS + 1);

// BootNext has the length and prefix of the first row but no hexadecimal suffix, so it depends on
// its own row in GlobalVariableTable, which is searched first.
const VariableAttributeRule GlobalVariablePatterns[] = {
    {u"Boot****", kNvBsRt},
    {u"Driver****", kNvBsRt},
    {u"Key****", kNvBsRt},
    {u"SysPrep****", kNvBsRt},
    {u"PlatformRecovery****", kBsRt},
    {nullptr, 0},
};

const VariableAttributeRule ImageSecurityVariableTable[] = {
    {u"db", kNvBsRtAt},
    {u"dbx", kNvBsRtAt},
    {u"dbt", kNvBsRtAt},
    {u"dbr", kNvBsRtAt},
    {nullptr, 0},
};
