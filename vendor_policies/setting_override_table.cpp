// SettingOverrideTable and what both override hooks need of it.
#include "vendor_policies/setting_override_table.h"

#include "base/base_memory.h"
#include "platform/boot_services.h"

namespace {

constexpr EFI_GUID kSetupGuid = MakeGuid("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9");
constexpr EFI_GUID kOcmrGuid = MakeGuid("A3A3B874-7636-4182-BA1E-F52C584494E3");
constexpr EFI_GUID kSaSetupGuid = MakeGuid("72C5E28C-7783-43A1-8767-FAD73FCCAFA4");

}  // namespace

// Both hooks scan on past a match, so a variable's rows need not be adjacent: those of "Setup"
// stand in two groups. A new row needs SETTING_OVERRIDE_ROWS raised with it, to keep the last
// element as the null-name end.
const SettingOverrideRow SettingOverrideTable[SETTING_OVERRIDE_ROWS + 1] = {
    {0x800000000000700B, kSetupGuid, u"Setup", 3254, 1},    // Mt86ReportIndex
    {0x800000000000700C, kSetupGuid, u"Setup", 3255, 1},    // Mt86ReportTotalCount
    {0x800000000000700D, kSetupGuid, u"Mt86Report1", 0, 180},
    {0x800000000000700E, kSetupGuid, u"Mt86Report2", 0, 180},
    {0x800000000000700F, kSetupGuid, u"Mt86Report3", 0, 180},
    {0x8000000000007015, kOcmrGuid, u"VARSTORE_OCMR_SETTINGS_NAME", 465, 1},
    {0x8000000000007016, kOcmrGuid, u"VARSTORE_OCMR_SETTINGS_NAME", 464, 1},
    {0x8000000000007003, kSaSetupGuid, u"SaSetup", 250, 1},   // VmdEnable
    {0x8000000000007005, kSaSetupGuid, u"SaSetup", 1001, 1},  // VmdPcieStorageMapping
    {0x8000000000007006, kSaSetupGuid, u"SaSetup", 251, 31},  // VmdPort[0..30]
    {0x8000000000007007, kSaSetupGuid, u"SaSetup", 282, 31},  // VmdPortDev[0..30]
    {0x8000000000007008, kSaSetupGuid, u"SaSetup", 313, 31},  // VmdPortFunc[0..30]
    {0x8000000100007009, kSetupGuid, u"Setup", 3243, 1},    // CsmSupport
    {0x8000000000007011, kSetupGuid, u"Setup", 3256, 1},    // M2_1Switch
    {0x8000000000007012, kSetupGuid, u"Setup", 3257, 1},    // M2_2Switch
    {0x8000000000007013, kSetupGuid, u"Setup", 3258, 1},    // M2_3Switch
    {0x8000000000007014, kSetupGuid, u"Setup", 3259, 1},    // M2_4Switch
    {0, {}, nullptr, 0, 0},
};

// Must not be given the end row, whose null name would be dereferenced if the GUIDs matched; the
// hooks stop before it.
bool SettingOverrideRowApplies(const SettingOverrideRow& row, const CHAR16* name,
                               const EFI_GUID* guid) {
  if (CompareMem(&row.VendorGuid, guid, sizeof(EFI_GUID)) != 0) return false;
  // The row's name is short and NUL-terminated: the walk ends at the first
  // difference or at the row's terminator, never beyond the caller's.
  const CHAR16* own = row.VariableName;
  for (; *own != 0; ++own, ++name) {
    if (*own != *name) return false;
  }
  // For the row "Setup", a caller's "SetupX" passes the loop and is rejected here at 'X'; "Set"
  // already fails inside it, at 'u'.
  return *name == 0;
}

bool SettingOverrideRowFits(const SettingOverrideRow& row, UINTN size) {
  // Length is tested first so that the subtraction cannot wrap. The row at 251 with length 31 fits
  // 282 bytes (251 <= 251) but not 281 (251 > 250).
  return row.Length <= size && row.Offset <= size - row.Length;
}

SettingOverrideProtocol* FindSettingOverrideProvider() {
  // No pointer is kept here between calls; each hook looks the provider up once and uses it for
  // all its rows.
  return static_cast<SettingOverrideProtocol*>(PlatformFindSmmTable(&SettingOverrideProtocolGuid));
}
