// SetVariable after the OS runtime phase has begun (AtRuntime), with the
// runtime access check on and off; and the driver's own writes, which the
// runtime phase does not hold.
#include <gtest/gtest.h>

#include "services/set_variable_core.h"
#include "tests/services/support/write_machine.h"

namespace nvtest {
namespace {

// Creates three variables at boot time, switches the driver flags to runtime, makes one
// SetVariable call per table row and reads the variable back. The rows show that volatile
// variables cannot be written, created or deleted at runtime whatever the access check says, while
// non-volatile ones without runtime access are refused only when the check is on. The two values
// differ in every byte, so a read shows which write took effect.
const Bytes kBefore = Fill(8, 1);
const Bytes kAfter = Fill(8, 2);

// Holds no expected value: the test works it out from Expected, Data and Variable.
struct RuntimeCase {
  const char* Name;
  bool RuntimeAccessCheck;
  const char16_t* Variable;  // "NvRt", "NvBs" and "VolRt" exist; "New" does not
  UINT32 Attributes;
  Bytes Data;
  EFI_STATUS Expected;
};

// GoogleTest finds this overload through the type's namespace and prints the case name instead of
// raw bytes.
void PrintTo(const RuntimeCase& c, std::ostream* os) { *os << c.Name; }

const RuntimeCase kRuntimeCases[] = {
    {"WriteRuntimeVariable", true, u"NvRt", kNvBsRt, kAfter, EFI_SUCCESS},
    {"CreateRuntimeVariable", true, u"New", kNvBsRt, kAfter, EFI_SUCCESS},
    {"DeleteRuntimeVariable", true, u"NvRt", 0, {}, EFI_SUCCESS},
    {"CreateWithoutRuntimeAccess", true, u"New", kNvBs, kAfter, EFI_INVALID_PARAMETER},
    {"WriteVariableWithoutRuntimeAccess", true, u"NvBs", kNvBsRt, kAfter, EFI_INVALID_PARAMETER},
    {"DeleteVariableWithoutRuntimeAccess", true, u"NvBs", 0, {}, EFI_INVALID_PARAMETER},
    {"WriteVolatile", true, u"VolRt", kBsRt, kAfter, EFI_INVALID_PARAMETER},
    {"CreateVolatile", true, u"New", kBsRt, kAfter, EFI_INVALID_PARAMETER},
    {"DeleteVolatile", true, u"VolRt", 0, {}, EFI_INVALID_PARAMETER},
    {"CheckOffWriteVariableWithoutRuntimeAccess", false, u"NvBs", kNvBs, kAfter, EFI_SUCCESS},
    {"CheckOffCreateWithoutRuntimeAccess", false, u"New", kNvBs, kAfter, EFI_SUCCESS},
    {"CheckOffDeleteVariableWithoutRuntimeAccess", false, u"NvBs", 0, {}, EFI_SUCCESS},
    {"CheckOffWriteVolatile", false, u"VolRt", kBsRt, kAfter, EFI_INVALID_PARAMETER},
    {"CheckOffDeleteVolatile", false, u"VolRt", 0, {}, EFI_INVALID_PARAMETER},
};

// The driver's own writes at runtime: only what holds during boot refuses them
// (an attribute change, a move between the volatile and the non-volatile store).
const RuntimeCase kFirmwareOwnedCases[] = {
    {"CreateVolatile", true, u"New", kBsRt, kAfter, EFI_SUCCESS},
    {"WriteVolatile", true, u"VolRt", kBsRt, kAfter, EFI_SUCCESS},
    {"DeleteVolatile", true, u"VolRt", 0, {}, EFI_SUCCESS},
    {"CreateWithoutRuntimeAccess", true, u"New", kNvBs, kAfter, EFI_SUCCESS},
    {"RewriteVariableWithoutRuntimeAccess", true, u"NvBs", kNvBs, kAfter, EFI_SUCCESS},
    {"DeleteVariableWithoutRuntimeAccess", true, u"NvBs", 0, {}, EFI_SUCCESS},
    {"ChangeAttributes", true, u"NvBs", kNvBsRt, kAfter, EFI_INVALID_PARAMETER},
    {"MoveToTheVolatileStore", true, u"NvRt", kBsRt, kAfter, EFI_INVALID_PARAMETER},
};

class RuntimeTest : public WriteMachineTest, public ::testing::WithParamInterface<RuntimeCase> {
 protected:
  using Writer = EFI_STATUS (*)(const RuntimeCase&);

  static EFI_STATUS CallerWrite(const RuntimeCase& c) {
    return Set(c.Variable, kOwnGuid, c.Attributes, c.Data);
  }
  static EFI_STATUS FirmwareOwnedWrite(const RuntimeCase& c) {
    std::u16string name = c.Variable;
    EFI_GUID guid = kOwnGuid;
    Bytes data = c.Data;
    return SetFirmwareOwnedVariable(name.data(), &guid, c.Attributes, data.size(),
                                    data.empty() ? nullptr : data.data());
  }

  // The case's write by `write` at runtime, then every variable read back.
  void RunAtRuntime(Writer write) {
    const RuntimeCase& c = GetParam();
    ASSERT_STATUS(EFI_SUCCESS, Set(u"NvRt", kOwnGuid, kNvBsRt, kBefore));
    ASSERT_STATUS(EFI_SUCCESS, Set(u"NvBs", kOwnGuid, kNvBs, kBefore));
    ASSERT_STATUS(EFI_SUCCESS, Set(u"VolRt", kOwnGuid, kBsRt, kBefore));
    gDriverFlags.AtRuntime = 1;
    gDriverFlags.RuntimeAccessCheck = c.RuntimeAccessCheck ? 1 : 0;

    EXPECT_STATUS(c.Expected, write(c));
    ExpectReadBack(c);
  }

 private:
  void ExpectReadBack(const RuntimeCase& c) {
    gDriverFlags.AtRuntime = 0;  // read back everything, hidden or not
    std::optional<Bytes> expected;
    if (c.Expected == EFI_SUCCESS) {
      if (!c.Data.empty()) expected = c.Data;
    } else if (std::u16string(c.Variable) != u"New") {
      expected = kBefore;
    }
    EXPECT_EQ(Get(c.Variable, kOwnGuid), expected);
  }
};

class FirmwareOwnedRuntimeTest : public RuntimeTest {};

TEST_P(RuntimeTest, OnlyNonVolatileVariablesChange) { RunAtRuntime(CallerWrite); }

TEST_P(FirmwareOwnedRuntimeTest, TheDriversOwnWritesAreMadeAsDuringBoot) {
  RunAtRuntime(FirmwareOwnedWrite);
}

INSTANTIATE_TEST_SUITE_P(Cases, RuntimeTest, ::testing::ValuesIn(kRuntimeCases),
                         CaseName<RuntimeCase>);
INSTANTIATE_TEST_SUITE_P(Cases, FirmwareOwnedRuntimeTest, ::testing::ValuesIn(kFirmwareOwnedCases),
                         CaseName<RuntimeCase>);

}  // namespace
}  // namespace nvtest
