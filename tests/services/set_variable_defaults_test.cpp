// SetVariable on variables that a defaults store holds: the store of
// "StdDefaults" behind the main store (and, for one case, ahead of it).
#include <gtest/gtest.h>

#include "store/variable_lookup.h"
#include "store/write_head_record.h"
#include "tests/services/support/write_machine.h"

namespace nvtest {
namespace {

constexpr EFI_GUID kDefaultsGuid = MakeGuid("4599D26F-1A11-49B8-B91F-858745CFF824");
const Bytes kDefault = Fill(10, 30);
const Bytes kOther = Fill(10, 40);

Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// A header-less defaults image holding "Dflt" (runtime, value `value`) and
// "Plain" (no runtime access), both under kOwnGuid, names stored `nameFlags`.
Bytes DefaultsImage(const Bytes& value, std::uint8_t nameFlags = kAsciiName) {
  StoreImageBuilder image(0x200);
  image.Guid(0, kOwnGuid);
  image.HeadRecord(kValid | kRuntime | nameFlags, 0, u"Dflt", value);
  image.HeadRecord(kValid | nameFlags, 0, u"Plain", Fill(4, 50));
  return image.Image();
}

class DefaultsTest : public WriteMachineTest {
 protected:
  void SetUp() override {
    WriteMachineTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(AddStdDefaults(DefaultsImage(kDefault)));
  }
};

enum class Outcome { Nothing, MainStoreRecord };

struct DefaultsCase {
  const char* Name;
  UINT32 Attributes;
  Bytes Data;
  EFI_STATUS Expected;
  Bytes Value;  // "Dflt" afterwards
  Outcome Written;
};

void PrintTo(const DefaultsCase& c, std::ostream* os) { *os << c.Name; }

const DefaultsCase kDefaultsCases[] = {
    {"DeleteIsNotFound", 0, {}, EFI_NOT_FOUND, kDefault, Outcome::Nothing},
    {"DeleteWithoutBootServiceAccessIsNotFound", kNv, kOther, EFI_NOT_FOUND, kDefault,
     Outcome::Nothing},
    {"EqualWriteWritesNothing", kNvBsRt, kDefault, EFI_SUCCESS, kDefault, Outcome::Nothing},
    {"EqualWriteWithOtherAttributesWritesNothing", kNvBs, kDefault, EFI_SUCCESS, kDefault,
     Outcome::Nothing},
    {"NewValueGoesToTheMainStore", kNvBsRt, kOther, EFI_SUCCESS, kOther,
     Outcome::MainStoreRecord},
    {"AppendCreatesDefaultFollowedByData", kNvBsRt | kAppend, kOther, EFI_SUCCESS,
     Concat(kDefault, kOther), Outcome::MainStoreRecord},
    {"VolatileWriteCannotShadowADefault", kBsRt, kOther, EFI_INVALID_PARAMETER, kDefault,
     Outcome::Nothing},
};

class DefaultsCaseTest : public DefaultsTest, public ::testing::WithParamInterface<DefaultsCase> {};

TEST_P(DefaultsCaseTest, DefaultsOnlyVariable) {
  const DefaultsCase& c = GetParam();
  const std::size_t before = FreeOffset(Main());
  Flash().ResetCounters();
  EXPECT_STATUS(c.Expected, Set(u"Dflt", kOwnGuid, c.Attributes, c.Data));
  EXPECT_EQ(Get(u"Dflt", kOwnGuid), c.Value);
  if (c.Written == Outcome::Nothing) {
    EXPECT_EQ(Flash().Counters().BytesProgrammed, 0u);
    EXPECT_EQ(FreeOffset(Main()), before);
  } else {
    EXPECT_EQ(RecordsFrom(Main(), before), 1u);
    EXPECT_TRUE(IsHeadRecord(RecordAtOffset(Main(), before)));
  }
  EXPECT_EQ(FreeOffset(Volatile()), 0u) << "nothing reaches the volatile store";
}

INSTANTIATE_TEST_SUITE_P(Cases, DefaultsCaseTest, ::testing::ValuesIn(kDefaultsCases),
                         CaseName<DefaultsCase>);

TEST_F(DefaultsTest, DeletingTheMainStoreValueBringsTheDefaultBack) {
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Dflt", kOwnGuid, kNvBsRt, kOther));
  ASSERT_EQ(Get(u"Dflt", kOwnGuid), kOther);
  EXPECT_STATUS(EFI_SUCCESS, Set(u"Dflt", kOwnGuid, 0, {}));
  EXPECT_EQ(Get(u"Dflt", kOwnGuid), kDefault);
  EXPECT_STATUS(EFI_NOT_FOUND, Set(u"Dflt", kOwnGuid, 0, {}));
}

TEST_F(DefaultsTest, TheDefaultsImagesCannotBeDeleted) {
  for (const char16_t* name : {u"StdDefaults", u"MfgDefaults"}) {
    SCOPED_TRACE(Narrow(name));
    if (std::u16string(name) == u"MfgDefaults") {
      ASSERT_STATUS(EFI_SUCCESS, Set(name, kDefaultsGuid, kNvBs, DefaultsImage(kDefault)));
    }
    EXPECT_STATUS(EFI_WRITE_PROTECTED, Set(name, kDefaultsGuid, 0, {}));
    EXPECT_NE(Get(name, kDefaultsGuid), std::nullopt);
  }
  // The same name under another GUID is an ordinary variable.
  ASSERT_STATUS(EFI_SUCCESS, Set(u"StdDefaults", kOwnGuid, kNvBs, kOther));
  EXPECT_STATUS(EFI_SUCCESS, Set(u"StdDefaults", kOwnGuid, 0, {}));
}

TEST_F(DefaultsTest, RewritingTheDefaultsImageRepointsTheDefaultsStore) {
  ASSERT_STATUS(EFI_SUCCESS, Set(u"StdDefaults", kDefaultsGuid, kNvBs, DefaultsImage(kOther)));
  EXPECT_EQ(Get(u"Dflt", kOwnGuid), kOther) << "the defaults view reads the new image";
  UINT32 attributes = 0;
  EXPECT_EQ(Get(u"Plain", kOwnGuid, &attributes), Fill(4, 50));
  EXPECT_EQ(attributes, kNvBs);
}

// With the defaults ahead of the main store, the lookup's first hit is the
// defaults record; the main store's own record stores the name in the other
// encoding, so its name size differs. The write must use the main record's.
TEST_F(WriteMachineTest, UpdateBehindADefaultsStoreUsesTheWritableRecordsNameSize) {
  ASSERT_NO_FATAL_FAILURE(AddStdDefaults(DefaultsImage(kDefault, 0), /*defaultsFirst=*/true));
  // The writers store an all-Latin-1 name one byte per character.
  ASSERT_STATUS(EFI_SUCCESS, WriteHeadRecord(u"Dflt", &kOwnGuid, kNvBsRt, kOther.size(),
                                             kOther.data(), &Main(), nullptr, nullptr, nullptr, 0));
  const Bytes more = Fill(6, 60);
  EXPECT_STATUS(EFI_SUCCESS, Set(u"Dflt", kOwnGuid, kNvBsRt | kAppend, more));
  EXPECT_EQ(Get(u"Dflt", kOwnGuid), kDefault) << "the defaults ahead of the main store win";
  UINTN size = 64;
  Bytes value(size);
  ASSERT_STATUS(EFI_SUCCESS, GetVariableFromStore(u"Dflt", &kOwnGuid, nullptr, &size,
                                                  value.data(), &Main(), nullptr));
  value.resize(size);
  EXPECT_EQ(value, Concat(kOther, more));

  // An unchanged value is recognised as such, not compared at the wrong offset.
  const std::size_t before = FreeOffset(Main());
  EXPECT_STATUS(EFI_SUCCESS, Set(u"Dflt", kOwnGuid, kNvBsRt, Concat(kOther, more)));
  EXPECT_EQ(FreeOffset(Main()), before);
}

}  // namespace
}  // namespace nvtest
