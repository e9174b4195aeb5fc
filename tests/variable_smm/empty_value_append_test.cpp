// An append of nothing to a variable whose value is empty, then a power cycle:
// every variable written afterwards is still listed and, at runtime (when
// lookups scan the store instead of using the name cache), still read.
#include "tests/variable_smm/startup_fixture.h"
#include "uefi/variable_attributes.h"

namespace nvtest {
namespace {

TEST_F(StartUpTest, NothingAppendedToAnEmptyValueHidesNoLaterVariable) {
  host::BootOptions options;
  options.RegionSize = 0x10000;
  Make(options);
  BootOk();
  constexpr UINT32 kAppend = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                             EFI_VARIABLE_APPEND_WRITE;
  ASSERT_EQ(Client().Set(u"Empty", kVendorGuid, kAppend, {}), EFI_SUCCESS);  // created empty
  ASSERT_EQ(Client().Set(u"Empty", kVendorGuid, kAppend, {}), EFI_SUCCESS);
  BootOk();
  ASSERT_EQ(Client().Set(u"Later", kVendorGuid, kNvBsRtAttributes, {1}), EFI_SUCCESS);

  std::vector<host::VariableClient::Listed> listed;
  ASSERT_EQ(Client().List(&listed), EFI_SUCCESS);
  for (const char16_t* name : {u"Empty", u"Later"}) {
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                            [&](const auto& v) { return v.Name == name; }))
        << "not listed: " << std::string(name, name + std::char_traits<char16_t>::length(name));
  }
  ASSERT_EQ(Client().ExitBootServices(), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Later", kVendorGuid), Bytes{1});
}

}  // namespace
}  // namespace nvtest
