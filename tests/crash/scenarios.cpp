/*
 * Builds the write pairs for the crash tests as fresh tables, giving the caller's layout to every
 * entry. The record writes run on the typical store and the rewrites on the full one. In a record
 * pair both writes address the same variable, so the second one meets whatever the cut left of the
 * first; the rewrite pairs share one small following write to another variable. Each Pattern
 * payload has its own seed, so the cut value and the following value can be told apart.
 */
#include "tests/crash/scenarios.h"

#include "uefi/guids.h"
#include "uefi/variable_attributes.h"

namespace crash {
namespace {

constexpr UINT32 NV_BS = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 NV_BS_RT = NV_BS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 AUTH = NV_BS_RT | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
constexpr UINT32 APPEND = EFI_VARIABLE_APPEND_WRITE;

// Lays the value out low byte first: 0x2001 becomes 01 20 followed by six zeros. Any bytes of the
// stamp beyond the eighth stay zero.
Stamp StampOf(std::uint64_t value) {
  Stamp stamp{};
  for (int i = 0; i < 8; ++i) stamp[i] = static_cast<UINT8>(value >> (8 * i));
  return stamp;
}

// Without a stamp, SetVariableDouble keeps the one it read from the existing record, and Apply
// keeps the one in the model.
WriteRequest Plain(std::u16string name, const EFI_GUID& guid, UINT32 attributes, Bytes data) {
  return WriteRequest{std::move(name), guid, attributes, std::move(data), std::nullopt};
}

// The stamp does not imply the attribute: the caller still has to pass AUTH for the write to count
// as authenticated.
WriteRequest Signed(std::u16string name, const EFI_GUID& guid, UINT32 attributes, Bytes data,
                    std::uint64_t stamp) {
  return WriteRequest{std::move(name), guid, attributes, std::move(data), StampOf(stamp)};
}

}  // namespace

std::vector<Scenario> RecordWriteScenarios(Layout layout) {
  const EFI_GUID& global = EFI_GLOBAL_VARIABLE;
  const EFI_GUID& security = EFI_IMAGE_SECURITY_DATABASE_GUID;
  // U+0141 lies above 0xFF, so this name does not fit in one byte per character even though its
  // other letters do.
  const std::u16string ucs2Name = u"\u0141adowanie";
  const std::u16string cjkName = u"\u65E5\u672C\u8A9E";
  const Fill typical = Fill::Typical;
  // The torn link test takes entry 3 by index and asserts its name, so add new entries after it.
  // The delete entries pass empty data without APPEND, which IsDelete recognises, and their
  // following write creates the variable again. The following writes of the append entries drop
  // APPEND, so they replace the value instead of extending it.
  return {
      {"HeadRecordKnownGuid", typical, layout, Plain(u"Boot0007", global, NV_BS_RT, Pattern(40, 300)),
       Plain(u"Boot0007", global, NV_BS_RT, Pattern(44, 301))},
      {"HeadRecordNewGuidUcs2Name", typical, layout, Plain(ucs2Name, kUnusedGuid, NV_BS, Pattern(48, 302)),
       Plain(ucs2Name, kUnusedGuid, NV_BS, Pattern(20, 303))},
      {"HeadRecordAuthenticated", typical, layout, Signed(u"dbt", security, AUTH, Pattern(64, 304), 0x2001),
       Signed(u"dbt", security, AUTH, Pattern(64, 305), 0x2002)},
      {"UpdateRecordChain", typical, layout, Plain(u"Timeout", global, NV_BS_RT, Bytes{7, 0}),
       Plain(u"Timeout", global, NV_BS_RT, Bytes{9, 0})},
      {"UpdateRecordUcs2Name", typical, layout, Plain(cjkName, kBoardGuid, NV_BS_RT, Pattern(16, 313)),
       Plain(cjkName, kBoardGuid, NV_BS_RT, Pattern(18, 314))},
      {"UpdateRecordAuthenticated", typical, layout, Signed(u"db", security, AUTH, Pattern(150, 306), 0x1004),
       Signed(u"db", security, AUTH, Pattern(90, 307), 0x1005)},
      {"AppendWrite", typical, layout, Plain(u"ErrorLog", kBoardGuid, NV_BS_RT | APPEND, Pattern(16, 308)),
       Plain(u"ErrorLog", kBoardGuid, NV_BS_RT, Pattern(10, 309))},
      {"AppendWriteAuthenticated", typical, layout,
       Signed(u"db", security, AUTH | APPEND, Pattern(40, 310), 0x1004),
       Signed(u"db", security, AUTH, Pattern(30, 315), 0x1005)},
      {"DeleteHeadOnly", typical, layout, Plain(u"Boot0003", global, NV_BS_RT, {}),
       Plain(u"Boot0003", global, NV_BS_RT, Pattern(30, 311))},
      {"DeleteChain", typical, layout, Plain(u"MemoryConfig", kBoardGuid, NV_BS, {}),
       Plain(u"MemoryConfig", kBoardGuid, NV_BS, Pattern(60, 312))},
  };
}

std::vector<Scenario> RewriteScenarios(Layout layout) {
  const EFI_GUID& global = EFI_GLOBAL_VARIABLE;
  // Two bytes for a variable that none of the cut writes below touches, so the same request serves
  // all three entries.
  const WriteRequest follow = Plain(u"Timeout", global, NV_BS_RT, Bytes{2, 0});
  const Fill full = Fill::Full;
  return {
      {"RewriteForUpdate", full, layout, Plain(u"Setup", kSetupGuid, NV_BS, Pattern(450, 400)), follow},
      {"RewriteForNewVariable", full, layout,
       Plain(u"CrashDumpConfig", kBoardGuid, NV_BS_RT, Pattern(450, 401)), follow},
      {"RewriteForAppend", full, layout,
       Plain(u"ErrorLog", kBoardGuid, NV_BS_RT | APPEND, Pattern(450, 402)), follow},
  };
}

// gtest accepts only letters, digits and underscores in parameter names and needs them unique
// within a suite, so scenario names must keep to that.
std::string ScenarioLabel(const Scenario& scenario) {
  return std::string(scenario.Name) + "_" + LayoutName(scenario.RegionLayout);
}

}  // namespace crash
