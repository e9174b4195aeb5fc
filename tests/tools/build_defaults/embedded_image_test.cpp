// The build-time defaults image embedded in nvram_build_defaults, read back
// through the driver: a header-less store of exactly "StdDefaults" and
// "MfgDefaults", each nesting the variables of its section of
// platform_defaults.txt, and usable as the store list's defaults.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <utility>

#include "host/firmware/build_time_defaults.h"
#include "services/get_variable.h"
#include "services/set_variable_parameters.h"
#include "store/nvram_guids.h"
#include "store/record_walk.h"
#include "store/store_navigation.h"
#include "store_readback.h"
#include "uefi/variable_attributes.h"

namespace build_defaults {
namespace {

using nvtest::DescribeStore;
using nvtest::kDefaultsStoreFlags;
using nvtest::Scan;

DefaultsDescription PlatformDescription() {
  std::ifstream in(NVRAM_DEFAULTS_DESCRIPTION, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << NVRAM_DEFAULTS_DESCRIPTION;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto parsed = ParseDefaultsDescription(text);
  if (const auto* error = std::get_if<DescriptionError>(&parsed)) {
    ADD_FAILURE() << NVRAM_DEFAULTS_DESCRIPTION << ":" << error->Line << ": " << error->Message;
    return {};
  }
  return std::get<DefaultsDescription>(std::move(parsed));
}

class EmbeddedDefaults : public nvtest::StoreStateTest {
 protected:
  void SetUp() override {
    StoreStateTest::SetUp();
    const std::span<const std::uint8_t> embedded = host::BuildTimeDefaultsImage();
    image_.assign(embedded.begin(), embedded.end());
    outer_ = DescribeStore(image_, kDefaultsStoreFlags, 0, Scan::kReadOnly);
    description_ = PlatformDescription();
  }

  VariableStore Nested(const CHAR16* name) {
    VariableStore store{};
    EXPECT_NE(OpenNestedStore(name, &outer_, &store), nullptr) << nvtest::Narrow(name);
    return store;
  }

  Bytes image_;
  VariableStore outer_{};
  DefaultsDescription description_;
};

TEST_F(EmbeddedDefaults, HoldsExactlyTheTwoDefaultsImages) {
  const std::vector<ReadVariable> records = ReadAllVariables(&outer_);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Name, u"StdDefaults");
  EXPECT_EQ(records[1].Name, u"MfgDefaults");
  for (const ReadVariable& record : records) {
    EXPECT_GUID(DefaultsVariableGuid, record.Guid);
    EXPECT_EQ(record.Attributes, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS);
  }
  int valid = 0;
  for (NvarRecord* r = outer_.FirstRecord; r != nullptr; r = NextValidRecord(r, &outer_)) {
    if (IsValidRecord(r, &outer_)) ++valid;
  }
  EXPECT_EQ(valid, 2) << "no deleted, update or other records besides the two";
}

TEST_F(EmbeddedDefaults, EachNestedStoreHoldsItsSectionOfTheDescription) {
  VariableStore standard = Nested(u"StdDefaults");
  VariableStore manufacturing = Nested(u"MfgDefaults");
  {
    SCOPED_TRACE("[StdDefaults]");
    ExpectStoreHolds(&standard, description_.Standard);
  }
  {
    SCOPED_TRACE("[MfgDefaults]");
    ExpectStoreHolds(&manufacturing, description_.Manufacturing);
  }
}

// A defaults image whose variable the SetVariable rules refuse would make every
// later rewrite of that image fail its update check.
TEST_F(EmbeddedDefaults, EveryDefaultPassesTheSetVariableParameterCheck) {
  for (const CHAR16* name : {u"StdDefaults", u"MfgDefaults"}) {
    VariableStore store = Nested(name);
    for (ReadVariable& v : ReadAllVariables(&store)) {
      EXPECT_STATUS(EFI_SUCCESS, CheckSetVariableParameters(v.Name.c_str(), &v.Guid, v.Attributes,
                                                            v.Value.size(), v.Value.data()))
          << nvtest::Narrow(name) << " " << nvtest::Narrow(v.Name);
    }
  }
}

// The description keeps a variable of each kind, so that the order of the
// defaults stores in StoreList shows in what a read returns.
TEST_F(EmbeddedDefaults, TheDescriptionHasStandardOnlySharedAndManufacturingOnlyVariables) {
  auto keys = [](const std::vector<DefaultVariable>& variables) {
    std::set<std::string> out;
    for (const DefaultVariable& v : variables) out.insert(v.Name + "/" + nvtest::GuidText(v.Guid));
    return out;
  };
  const std::set<std::string> standard = keys(description_.Standard);
  const std::set<std::string> manufacturing = keys(description_.Manufacturing);
  int standardOnly = 0, shared = 0, manufacturingOnly = 0;
  for (const std::string& key : standard) (manufacturing.count(key) ? shared : standardOnly)++;
  for (const std::string& key : manufacturing) manufacturingOnly += standard.count(key) ? 0 : 1;
  EXPECT_GT(standardOnly, 0);
  EXPECT_GT(shared, 0);
  EXPECT_GT(manufacturingOnly, 0);
}

// StoreList as start-up builds it with manufacturing defaults enabled: the
// "MfgDefaults" store, an empty main store, the "StdDefaults" store. Every
// default reads from the first store that has it.
TEST_F(EmbeddedDefaults, ManufacturingDefaultsAheadOverrideTheStandardOnes) {
  Bytes mainImage(0x1000, 0xFF);
  Install(Nested(u"MfgDefaults"));
  Install(DescribeStore(mainImage, STORE_NON_VOLATILE | STORE_CHECK_EARLIER));
  Install(Nested(u"StdDefaults"));

  std::vector<const DefaultVariable*> expected;
  for (const DefaultVariable& v : description_.Manufacturing) expected.push_back(&v);
  for (const DefaultVariable& v : description_.Standard) {
    bool overridden = false;
    for (const DefaultVariable& m : description_.Manufacturing) {
      overridden = overridden || (m.Name == v.Name && GuidEquals(m.Guid, v.Guid));
    }
    if (!overridden) expected.push_back(&v);
  }
  for (const DefaultVariable* v : expected) {
    const std::u16string name = WideName(v->Name);
    Bytes value(0x10000);
    UINTN size = value.size();
    UINT32 attributes = 0;
    ASSERT_STATUS(EFI_SUCCESS,
                  GetVariableCore(name.c_str(), &v->Guid, &attributes, &size, value.data()))
        << v->Name;
    value.resize(size);
    EXPECT_EQ(value, v->Value) << v->Name << " from line " << v->Line;
    EXPECT_EQ(attributes, v->Attributes) << v->Name;
  }
}

}  // namespace
}  // namespace build_defaults
