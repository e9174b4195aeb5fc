// The argument check of SetVariable: pointers and attribute bits, the runtime
// phase, and the UEFI rules for global, image-security and hardware error
// record variables.
#include <gtest/gtest.h>

#include "services/set_variable_parameters.h"
#include "services/variable_rule_tables.h"
#include "services/variable_rules.h"
#include "store/write_head_record.h"
#include "tests/services/support/write_machine.h"
#include "uefi/guids.h"

namespace nvtest {
namespace {

// Feeds tables of names, GUIDs and attributes to CheckSetVariableParameters, which only judges a
// call and is given no store. The first table covers the naming and attribute rules, the second
// the argument and runtime-phase checks that come before them. A further test walks the driver's
// own rule tables row by row through GlobalVariableRuleAccepts, so rows added there are picked up
// without a new case here. The last test goes through SetVariable on the full write machine, to
// show that the verdict is honoured and that a refusal leaves the store unchanged.
const UINT8 kByte[1] = {1};

// One call made at boot time with one byte of data. Size and data pointer are the same for all
// rows, so only the name, GUID and attributes decide the result.
struct RuleCase {
  const char* Name;
  const char16_t* Variable;
  EFI_GUID Guid;
  UINT32 Attributes;
  EFI_STATUS Expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in place of
// the raw bytes of the struct.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.Name; }

constexpr EFI_GUID kGlobal = EFI_GLOBAL_VARIABLE;
constexpr EFI_GUID kImage = EFI_IMAGE_SECURITY_DATABASE_GUID;
constexpr EFI_GUID kHwErrGuid = EFI_HARDWARE_ERROR_VARIABLE_GUID;
constexpr EFI_STATUS kOk = EFI_SUCCESS;
constexpr EFI_STATUS kBad = EFI_INVALID_PARAMETER;
// The time-based authentication bit. The rows below demand it for KEK and for the signature
// databases.
constexpr UINT32 kTimeAuth = 0x20;

// Under the global GUID a name must be known and its attributes must match exactly, with kAppend
// as the one permitted extra. Numbered names take exactly four hex digits in either case: Boot00A1
// and Boot00a1 pass, while Boot00G1, Boot001 and Boot00001 fail. Hardware error records need the
// prefix HwErrRec in that exact case plus four hex digits, 12 characters in all, and their
// attribute bit is accepted only under their own GUID. Deletes skip these rules, so an unknown
// name passes with attributes 0.
const RuleCase kRuleCases[] = {
    {"BootOrder", u"BootOrder", kGlobal, kNvBsRt, kOk},
    {"BootOrderWithoutRuntimeAccess", u"BootOrder", kGlobal, kNvBs, kBad},
    {"BootOrderAppend", u"BootOrder", kGlobal, kNvBsRt | kAppend, kOk},
    {"BootOrderLowerCase", u"bootorder", kGlobal, kNvBsRt, kBad},
    {"FourCharacterTableName", u"Lang", kGlobal, kNvBsRt, kOk},
    {"VolatileTableName", u"LangCodes", kGlobal, kBsRt, kOk},
    {"VolatileTableNameNonVolatile", u"LangCodes", kGlobal, kNvBsRt, kBad},
    {"KeyExchangeKeyNeedsTimeBasedAuthentication", u"KEK", kGlobal, kNvBsRt, kBad},
    {"KeyExchangeKey", u"KEK", kGlobal, kNvBsRt | kTimeAuth, kOk},
    {"BootOptionUpperHex", u"Boot00A1", kGlobal, kNvBsRt, kOk},
    {"BootOptionLowerHex", u"Boot00a1", kGlobal, kNvBsRt, kOk},
    {"BootOptionAppend", u"Boot00a1", kGlobal, kNvBsRt | kAppend, kOk},
    {"BootOptionNotHex", u"Boot00G1", kGlobal, kNvBsRt, kBad},
    {"BootOptionThreeDigits", u"Boot001", kGlobal, kNvBsRt, kBad},
    {"BootOptionFiveDigits", u"Boot00001", kGlobal, kNvBsRt, kBad},
    {"BootOptionVolatile", u"Boot0001", kGlobal, kBsRt, kBad},
    {"BootWithoutDigits", u"Boot", kGlobal, kNvBsRt, kBad},
    {"DriverOption", u"Driver000F", kGlobal, kNvBsRt, kOk},
    {"KeyOption", u"Key0000", kGlobal, kNvBsRt, kOk},
    {"SysPrepOption", u"SysPrepFFFF", kGlobal, kNvBsRt, kOk},
    {"PlatformRecoveryIsVolatile", u"PlatformRecovery0000", kGlobal, kBsRt, kOk},
    {"PlatformRecoveryNonVolatile", u"PlatformRecovery0000", kGlobal, kNvBsRt, kBad},
    {"VendorNameUnderGlobalGuid", u"MyVendorSetting", kGlobal, kNvBsRt, kBad},
    {"VendorNameUnderGlobalGuidDeleted", u"MyVendorSetting", kGlobal, 0, kOk},
    {"VendorNameUnderGlobalGuidDeletedWithoutBootServiceAccess", u"MyVendorSetting", kGlobal, kNv,
     kOk},
    {"HardwareErrorBitUnderGlobalGuid", u"HwErrRecSupport", kGlobal, kNvBsRt | kHwErr, kBad},
    {"SignatureDatabase", u"db", kImage, kNvBsRt | kTimeAuth, kOk},
    {"SignatureDatabaseAppend", u"db", kImage, kNvBsRt | kTimeAuth | kAppend, kOk},
    {"SignatureDatabaseWithoutAuthentication", u"db", kImage, kNvBsRt, kBad},
    {"ForbiddenDatabase", u"dbx", kImage, kNvBsRt | kTimeAuth, kOk},
    {"TimestampDatabase", u"dbt", kImage, kNvBsRt | kTimeAuth, kOk},
    {"RecoveryDatabase", u"dbr", kImage, kNvBsRt | kTimeAuth, kOk},
    {"DefaultNameUnderImageGuid", u"dbDefault", kImage, kNvBsRt | kTimeAuth, kBad},
    {"OtherNameUnderImageGuid", u"Settings", kImage, kNvBs, kBad},
    {"OtherNameUnderImageGuidDeleted", u"Settings", kImage, 0, kOk},
    {"HardwareErrorRecord", u"HwErrRec00aF", kHwErrGuid, kNvBsRt | kHwErr, kOk},
    {"HardwareErrorRecordNotHex", u"HwErrRec00G1", kHwErrGuid, kNvBsRt | kHwErr, kBad},
    {"HardwareErrorRecordElevenCharacters", u"HwErrRec001", kHwErrGuid, kNvBsRt | kHwErr, kBad},
    {"HardwareErrorRecordThirteenCharacters", u"HwErrRec00001", kHwErrGuid, kNvBsRt | kHwErr,
     kBad},
    {"HardwareErrorRecordOtherPrefix", u"hwErrRec0001", kHwErrGuid, kNvBsRt | kHwErr, kBad},
    {"HardwareErrorRecordOtherGuid", u"HwErrRec0001", kOwnGuid, kNvBsRt | kHwErr, kBad},
    {"HardwareErrorGuidWithoutTheBit", u"Anything", kHwErrGuid, kNvBsRt, kOk},
    {"OwnGuidAnyNameAnyAttributes", u"Anything", kOwnGuid, kBs, kOk},
};

class VariableRulesTest : public StoreStateTest, public ::testing::WithParamInterface<RuleCase> {};

// The data size is 1 even in the rows that delete. Those are recognised by their attributes, 0 or
// kNv alone, which grant no boot service or runtime access.
TEST_P(VariableRulesTest, CheckSetVariableParameters) {
  const RuleCase& c = GetParam();
  EXPECT_STATUS(c.Expected,
                CheckSetVariableParameters(c.Variable, &c.Guid, c.Attributes, 1, kByte));
}

INSTANTIATE_TEST_SUITE_P(Cases, VariableRulesTest, ::testing::ValuesIn(kRuleCases),
                         CaseName<RuleCase>);

// The argument checks ahead of the rules, in their order: the first broken
// one decides, and deletes are exempt only from the rules.
struct ArgumentCase {
  const char* Name;
  const char16_t* Variable;
  // Passes a null pointer in place of kOwnGuid, the GUID of the other rows. No naming rule applies
  // to kOwnGuid, so a refusal here comes from the argument checks.
  bool NullGuid;
  UINT32 Attributes;
  UINTN DataSize;
  bool NullData;
  // Moves the driver into the runtime phase before the check is made.
  bool AtRuntime;
  EFI_STATUS Expected;
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.Name; }

// Rows break one argument at a time. Runtime access without boot service access is refused even
// with size 0, because a delete does not escape the argument checks. An append of zero bytes is
// accepted and needs no data pointer. At runtime a write must be both non-volatile and runtime
// accessible, whereas a delete with attributes 0 passes although it carries neither bit.
const ArgumentCase kArgumentCases[] = {
    {"NullName", nullptr, false, kNvBs, 1, false, false, kBad},
    {"EmptyName", u"", false, kNvBs, 1, false, false, kBad},
    {"NullGuid", u"V", true, kNvBs, 1, false, false, kBad},
    {"AttributeBitAbove0x7F", u"V", false, kNvBs | 0x100, 1, false, false, kBad},
    {"RuntimeWithoutBootService", u"V", false, kNv | kRt, 1, false, false, kBad},
    {"RuntimeWithoutBootServiceDelete", u"V", false, kRt, 0, false, false, kBad},
    {"DataSizeWithoutData", u"V", false, kNvBs, 1, true, false, kBad},
    {"DeleteWithoutData", u"V", false, 0, 0, true, false, kOk},
    {"AppendOfNothing", u"V", false, kNvBs | kAppend, 0, true, false, kOk},
    {"RuntimeVolatileWrite", u"V", false, kBsRt, 1, false, true, kBad},
    {"RuntimeWriteWithoutRuntimeAccess", u"V", false, kNvBs, 1, false, true, kBad},
    {"RuntimeNonVolatileRuntimeWrite", u"V", false, kNvBsRt, 1, false, true, kOk},
    {"RuntimeDeleteWithAttributesZero", u"V", false, 0, 0, true, true, kOk},
};

class ArgumentCheckTest : public StoreStateTest,
                          public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ArgumentCheckTest, CheckSetVariableParameters) {
  const ArgumentCase& c = GetParam();
  if (c.AtRuntime) EnterRuntime();
  EXPECT_STATUS(c.Expected, CheckSetVariableParameters(c.Variable, c.NullGuid ? nullptr : &kOwnGuid,
                                                       c.Attributes, c.DataSize,
                                                       c.NullData ? nullptr : kByte));
}

INSTANTIATE_TEST_SUITE_P(Cases, ArgumentCheckTest, ::testing::ValuesIn(kArgumentCases),
                         CaseName<ArgumentCase>);

// Every row of the global tables takes exactly its own attributes (and with
// APPEND_WRITE), and none of the other attribute sets in use.
TEST(GlobalVariableTable, EveryRowTakesOnlyItsOwnAttributes) {
  // With the UEFI bit values these are 0x06, 0x07 and 0x27.
  constexpr UINT32 kInUse[] = {kBsRt, kNvBsRt, kNvBsRt | kTimeAuth};
  std::size_t rows = 0;
  // The table ends at a row with a null name. The rows are counted on the way, for the comparison
  // with the constant below.
  for (const VariableAttributeRule* row = GlobalVariableTable; row->Name != nullptr;
       ++row, ++rows) {
    SCOPED_TRACE(Narrow(row->Name));
    for (UINT32 attributes : kInUse) {
      EXPECT_EQ(GlobalVariableRuleAccepts(row->Name, attributes), attributes == row->Attributes);
    }
    // Asked separately because the loop above would not show acceptance for a row whose attributes
    // are missing from kInUse.
    EXPECT_TRUE(GlobalVariableRuleAccepts(row->Name, row->Attributes));
  }
  // Catches a table that ends early, and one that has changed without its row constant.
  EXPECT_EQ(rows, GLOBAL_VARIABLE_TABLE_ROWS);
  for (const VariableAttributeRule* row = GlobalVariablePatterns; row->Name != nullptr; ++row) {
    std::u16string name(row->Name);
    // Turns a pattern into a concrete name by overwriting its last four characters, so one
    // starting with Boot becomes Boot12Ab. The digits mix decimal, upper and lower case. A pattern
    // shorter than four characters would make the position wrap around and replace() throw.
    name.replace(name.size() - 4, 4, u"12Ab");
    SCOPED_TRACE(Narrow(name));
    for (UINT32 attributes : kInUse) {
      EXPECT_EQ(GlobalVariableRuleAccepts(name.c_str(), attributes), attributes == row->Attributes);
    }
  }
}

// Through SetVariable: a rejected name is refused before the store is touched,
// and an accepted hardware error record is stored as one.
TEST_F(WriteMachineTest, RulesHoldThroughSetVariable) {
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Set(u"Boot00G1", kGlobal, kNvBsRt, Fill(4, 1)));
  EXPECT_STATUS(EFI_INVALID_PARAMETER,
                Set(u"HwErrRec00G1", kHwErrGuid, kNvBsRt | kHwErr, Fill(4, 1)));
  // The write position still sits right behind the store header, so neither refused call appended
  // a record.
  EXPECT_EQ(FreeOffset(Main()), Main().HeaderSize);

  ASSERT_STATUS(EFI_SUCCESS, Set(u"HwErrRec00aF", kHwErrGuid, kNvBsRt | kHwErr, Fill(4, 2)));
  // Starts at 0 so that a read which fails to report attributes cannot pass the comparison below.
  UINT32 attributes = 0;
  EXPECT_EQ(Get(u"HwErrRec00aF", kHwErrGuid, &attributes), Fill(4, 2));
  EXPECT_EQ(attributes, kNvBsRt | kHwErr);
  // A name the rules refuse for writing can still be deleted.
  ASSERT_STATUS(EFI_SUCCESS, WriteHeadRecord(u"MyVendorSetting", &kGlobal, kNvBsRt, 1, kByte,
                                             &Main(), nullptr, nullptr, nullptr, 0));
  NameCacheRebuild();  // written behind SetVariable's back
  // The name now exists in the store, yet writing it is still refused: the rule looks at the name
  // and not at whether the variable is present. The delete that follows gets past the same rule
  // because its attributes are 0.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Set(u"MyVendorSetting", kGlobal, kNvBsRt, Fill(1, 3)));
  EXPECT_STATUS(EFI_SUCCESS, Set(u"MyVendorSetting", kGlobal, 0, {}));
  EXPECT_EQ(Get(u"MyVendorSetting", kGlobal), std::nullopt);
}

}  // namespace
}  // namespace nvtest
