// The setting override hooks on a booted driver, reached through communication
// SMIs: provider values laid over the stored bytes of the listed variables on
// GetVariable, and the written bytes of each listed range handed to the
// provider after a successful SetVariable.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "host/boot/booted_machine.h"
#include "host/boot/variable_client.h"
#include "tests/support/store_fixture.h"
#include "uefi/variable_attributes.h"
#include "vendor_policies/setting_override_table.h"

namespace {

using nvtest::Bytes;
using nvtest::StatusText;

// Boots a driver with or without a setting override provider, gives the provider item values, and
// drives the hooks through a variable client. Reads are compared with the stored bytes after
// patching in the ranges expected from the provider; writes are judged by the provider's record of
// what it received. Seeding goes through Store, which withdraws the provider for the call, while a
// write under test uses Set with the provider registered. Expected ranges are partly fixed offsets
// and partly taken from SettingOverrideTable itself.
constexpr UINT32 kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr EFI_GUID kSetupGuid = MakeGuid("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9");
constexpr EFI_GUID kSaSetupGuid = MakeGuid("72C5E28C-7783-43A1-8767-FAD73FCCAFA4");
constexpr EFI_GUID kOtherGuid = MakeGuid("6F1B4F52-2A0C-4F0E-9B7A-3C5D8E9F0A11");
// At these sizes every row of the two variables lies inside the data, so a row left out of a
// full-size case is left out for another reason than length.
constexpr UINTN kSetupSize = 3350;
constexpr UINTN kSaSetupSize = 1173;

constexpr UINT64 kMt86ReportIndex = 0x800000000000700B;
constexpr UINT64 kMt86ReportTotalCount = 0x800000000000700C;
constexpr UINT64 kMt86Report2 = 0x800000000000700E;
// This ID has bit 32 set, unlike the others here, so it cannot be formed by adding a row number to
// their common prefix.
constexpr UINT64 kCsmSupport = 0x8000000100007009;
constexpr UINT64 kM2_4Switch = 0x8000000000007014;
constexpr UINT64 kVmdEnable = 0x8000000000007003;
constexpr UINT64 kVmdPcieStorageMapping = 0x8000000000007005;
constexpr UINT64 kVmdPort = 0x8000000000007006;
constexpr UINT64 kVmdPortDev = 0x8000000000007007;
constexpr UINT64 kVmdPortFunc = 0x8000000000007008;

// Stored bytes that differ from every provider value used here (0xA0 and up).
Bytes Stored(UINTN size) {
  Bytes data(size);
  // The values run from 0 to 0x9E and then repeat. Offset 3254, for example, holds 3254 - 20 * 159
  // = 74 (0x4A), which an overlaid 0xA1 cannot be mistaken for.
  for (UINTN i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i % 0x9F);
  return data;
}

// The table row of `id`.
const SettingOverrideRow& RowOf(UINT64 id) {
  for (const SettingOverrideRow& row : SettingOverrideTable) {
    if (row.ItemId == id) return row;
  }
  // The function returns a reference and has no null to give back, so an unknown ID ends the test
  // with an exception.
  throw std::logic_error("no row for the item");
}

class SettingOverrideTest : public ::testing::Test {
 protected:
  void Boot(bool provider = true) {
    // The client refers to the machine and the machine to the flash, so they are released in that
    // order before a new flash replaces the old one. Each Boot therefore starts with a new store,
    // and a test may call it once per case.
    client_.reset();
    machine_.reset();
    host::BootOptions options;
    options.InstallSettingOverride = provider;
    flash_ = std::make_unique<host::NorFlash>(options.RegionSize * 2);
    machine_ = std::make_unique<host::BootedMachine>(*flash_, options);
    client_ = std::make_unique<host::VariableClient>(*machine_);
    const EFI_STATUS status = machine_->Boot();
    // A fatal assertion returns only from this helper, so callers wrap Boot, and Store likewise,
    // in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_EQ(status, EFI_SUCCESS) << StatusText(status);
  }
  host::SettingOverrideProvider& Provider() { return machine_->Platform().SettingOverride(); }

  // Stores `data` with no provider registered, so that nothing is handed over.
  void Store(const std::u16string& name, const EFI_GUID& guid, const Bytes& data) {
    const bool registered = machine_->Platform().SettingOverrideInstalled();
    machine_->Platform().WithdrawSettingOverride();
    ASSERT_EQ(Set(name, guid, kNvBsRt, data), EFI_SUCCESS);
    // The provider goes back only if it was registered on entry, so a machine booted without one
    // stays without one.
    if (registered) machine_->Platform().InstallSettingOverride();
  }
  EFI_STATUS Set(const std::u16string& name, const EFI_GUID& guid, UINT32 attributes,
                 const Bytes& data) {
    return client_->Set(name, guid, attributes, data);
  }
  // A failed read is recorded here and yields nullopt, which compares unequal to any expected
  // bytes, so callers can compare the result directly.
  std::optional<Bytes> Get(const std::u16string& name, const EFI_GUID& guid) {
    Bytes data;
    const EFI_STATUS status = client_->Get(name, guid, nullptr, &data);
    EXPECT_EQ(status, EFI_SUCCESS) << StatusText(status);
    if (status != EFI_SUCCESS) return std::nullopt;
    return data;
  }

  // Members are destroyed in reverse order of declaration: client, machine, flash. Reordering them
  // would leave the machine or the client holding a reference to a destroyed object.
  std::unique_ptr<host::NorFlash> flash_;
  std::unique_ptr<host::BootedMachine> machine_;
  std::unique_ptr<host::VariableClient> client_;
};

TEST_F(SettingOverrideTest, ProviderValuesAreLaidOverTheStoredBytesOfEveryRowOfTheVariable) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  const Bytes stored = Stored(kSetupSize);
  ASSERT_NO_FATAL_FAILURE(Store(u"Setup", kSetupGuid, stored));
  Provider().SetItem(kMt86ReportIndex, {0xA1});
  Provider().SetItem(kCsmSupport, {0xA2});
  Provider().SetItem(kM2_4Switch, {0xA3});
  Provider().SetItem(kVmdEnable, {0xA4});  // another variable's

  Bytes expected = stored;
  // The three rows are found at separate offsets of one variable, so the hook has to go on after
  // its first match. The SaSetup item set above must change none of these bytes.
  expected[3254] = 0xA1;
  expected[3243] = 0xA2;
  expected[3259] = 0xA3;
  EXPECT_EQ(Get(u"Setup", kSetupGuid), expected);

  // Nothing of it reached the store, and the provider is looked up at every call.
  machine_->Platform().WithdrawSettingOverride();
  EXPECT_EQ(Get(u"Setup", kSetupGuid), stored);
  machine_->Platform().InstallSettingOverride();
  EXPECT_EQ(Get(u"Setup", kSetupGuid), expected);
}

TEST_F(SettingOverrideTest, WithoutAProviderTheVariablesArePlain) {
  ASSERT_NO_FATAL_FAILURE(Boot(false));
  // The provider object exists and holds values although it is not registered. The empty records
  // at the end show that the driver never called it.
  Provider().SetItem(kMt86ReportIndex, {0xA1});
  Provider().SetItem(kVmdEnable, {0xA4});
  const Bytes setup = Stored(kSetupSize);
  const Bytes saSetup = Stored(kSaSetupSize);
  ASSERT_EQ(Set(u"Setup", kSetupGuid, kNvBsRt, setup), EFI_SUCCESS);
  ASSERT_EQ(Set(u"SaSetup", kSaSetupGuid, kNvBsRt, saSetup), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Setup", kSetupGuid), setup);
  EXPECT_EQ(Get(u"SaSetup", kSaSetupGuid), saSetup);
  EXPECT_TRUE(Provider().Received().empty());
  EXPECT_TRUE(Provider().Reads().empty());
}

// Which rows a GetVariable lays over: only values of the row's length, only
// inside the stored data, only for the row's exact name and GUID.
TEST_F(SettingOverrideTest, OnlyValuesOfTheRowsLengthInsideTheStoredDataAreLaid) {
  struct Item {
    UINT64 Id;
    Bytes Value;
  };
  struct Case {
    const char* What;
    std::u16string Name;
    EFI_GUID Guid;
    UINTN Size;
    std::vector<Item> Items;
    std::vector<std::pair<UINTN, Bytes>> Laid;  // offset, bytes
  };
  // A value of the wrong length skips its own row and not the rows after it. Stored data of 3255
  // bytes ends at index 3254, so the row at 3254 is laid and the one at 3255 is not. The 180-byte
  // row needs all 180 bytes: over 179 nothing is laid, not even a part. Names must match in case
  // and in length.
  const Case cases[] = {
      {"one byte for a one-byte row", u"Setup", kSetupGuid, kSetupSize,
       {{kMt86ReportIndex, {0xA1}}}, {{3254, {0xA1}}}},
      {"two bytes for a one-byte row", u"Setup", kSetupGuid, kSetupSize,
       {{kMt86ReportIndex, {0xA1, 0xA2}}}, {}},
      {"two bytes for one row, one byte for the next", u"Setup", kSetupGuid, kSetupSize,
       {{kMt86ReportIndex, {0xA1, 0xA2}}, {kMt86ReportTotalCount, {0xA3}}}, {{3255, {0xA3}}}},
      {"no bytes", u"Setup", kSetupGuid, kSetupSize, {{kMt86ReportIndex, {}}}, {}},
      {"stored data ending inside the second row", u"Setup", kSetupGuid, 3255,
       {{kMt86ReportIndex, {0xA1}}, {kMt86ReportTotalCount, {0xA3}}}, {{3254, {0xA1}}}},
      {"a name in lower case", u"setup", kSetupGuid, kSetupSize, {{kMt86ReportIndex, {0xA1}}}, {}},
      {"a longer name", u"SetupX", kSetupGuid, kSetupSize, {{kMt86ReportIndex, {0xA1}}}, {}},
      {"a shorter name", u"Setu", kSetupGuid, kSetupSize, {{kMt86ReportIndex, {0xA1}}}, {}},
      {"another GUID", u"Setup", kOtherGuid, kSetupSize, {{kMt86ReportIndex, {0xA1}}}, {}},
      {"30 bytes for the 31-byte port row", u"SaSetup", kSaSetupGuid, kSaSetupSize,
       {{kVmdPort, Bytes(30, 0xA6)}}, {}},
      {"a whole-variable row", u"Mt86Report2", kSetupGuid, 180,
       {{kMt86Report2, Bytes(180, 0xA5)}}, {{0, Bytes(180, 0xA5)}}},
      {"a whole-variable row over shorter data", u"Mt86Report2", kSetupGuid, 179,
       {{kMt86Report2, Bytes(180, 0xA5)}}, {}},
      {"the VMD port array", u"SaSetup", kSaSetupGuid, kSaSetupSize,
       {{kVmdPort, Bytes(31, 0xA6)}, {kVmdPcieStorageMapping, {0xA7}}},
       {{251, Bytes(31, 0xA6)}, {1001, {0xA7}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_NO_FATAL_FAILURE(Boot());
    const Bytes stored = Stored(c.Size);
    ASSERT_NO_FATAL_FAILURE(Store(c.Name, c.Guid, stored));
    for (const Item& item : c.Items) Provider().SetItem(item.Id, item.Value);
    // Starting from the full stored data makes the comparison cover the bytes outside the laid
    // ranges too; a case that lays nothing expects the plain stored value.
    Bytes expected = stored;
    for (const auto& [offset, bytes] : c.Laid) {
      std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    EXPECT_EQ(Get(c.Name, c.Guid), expected);
  }
}

TEST_F(SettingOverrideTest, ABufferTooSmallGetsTheCoreAnswerWithTheSizeNeeded) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  const Bytes stored = Stored(kSetupSize);
  ASSERT_NO_FATAL_FAILURE(Store(u"Setup", kSetupGuid, stored));
  Provider().SetItem(kMt86ReportIndex, {0xA1});
  // The last room is 3349 bytes, one short of the variable and already enough for the row at 3254,
  // yet nothing may be returned.
  for (const UINT64 room : {UINT64{0}, UINT64{16}, UINT64{kSetupSize - 1}}) {
    SCOPED_TRACE(room);
    Bytes data;
    UINT64 needed = 0;
    EXPECT_STATUS(EFI_BUFFER_TOO_SMALL,
                  client_->Get(u"Setup", kSetupGuid, nullptr, &data, room, &needed));
    // An overlay replaces bytes in place, so the size needed stays that of the stored data.
    EXPECT_EQ(needed, kSetupSize);
    EXPECT_TRUE(data.empty());
  }
  Bytes data;
  EXPECT_STATUS(EFI_SUCCESS, client_->Get(u"Setup", kSetupGuid, nullptr, &data, kSetupSize));
  Bytes expected = stored;
  expected[3254] = 0xA1;
  EXPECT_EQ(data, expected);
  // A provider value for the row does not make a variable appear under a GUID where none is
  // stored.
  EXPECT_STATUS(EFI_NOT_FOUND, client_->Get(u"Setup", kOtherGuid, nullptr, &data));
}

// The SaSetup rows a write of `size` bytes holds, in table order.
std::vector<UINT64> RowsWithin(UINTN size) {
  std::vector<UINT64> ids;
  for (const SettingOverrideRow& row : SettingOverrideTable) {
    // The table ends with a row whose name is null, and the loop visits it too; the null check has
    // to come before the string is built from the name.
    if (row.VariableName != nullptr && std::u16string(row.VariableName) == u"SaSetup" &&
        row.Offset + row.Length <= size) {
      ids.push_back(row.ItemId);
    }
  }
  return ids;
}

TEST_F(SettingOverrideTest, ASuccessfulWriteHandsOverEachRangeItHoldsInTableOrder) {
  struct Case {
    UINTN Size;
    std::vector<UINT64> Ids;
  };
  // Each size sits at the edge of a range. VmdEnable is byte 250, so 250 bytes hold no row.
  // VmdPortFunc has 31 bytes from 313, so it needs 344. VmdPcieStorageMapping is byte 1001 and
  // needs 1002; it is handed over before VmdPort although it lies behind it, because the order is
  // that of the table and not of the offsets.
  const Case cases[] = {
      {250, {}},
      {343, {kVmdEnable, kVmdPort, kVmdPortDev}},
      {344, {kVmdEnable, kVmdPort, kVmdPortDev, kVmdPortFunc}},
      {1001, {kVmdEnable, kVmdPort, kVmdPortDev, kVmdPortFunc}},
      {1002, {kVmdEnable, kVmdPcieStorageMapping, kVmdPort, kVmdPortDev, kVmdPortFunc}},
      {kSaSetupSize, {kVmdEnable, kVmdPcieStorageMapping, kVmdPort, kVmdPortDev, kVmdPortFunc}},
  };
  ASSERT_NO_FATAL_FAILURE(Boot());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Size);
    // This checks the hand-written list against the table first, so a changed row shows up here
    // and not as an apparent error of the hook.
    ASSERT_EQ(RowsWithin(c.Size), c.Ids);
    // All cases share one boot, so the records of the previous write have to be dropped before the
    // next is counted.
    Provider().ClearRecords();
    const Bytes data = Stored(c.Size);
    ASSERT_EQ(Set(u"SaSetup", kSaSetupGuid, kNvBsRt, data), EFI_SUCCESS);
    const auto& received = Provider().Received();
    // The count is asserted fatally because the loop indexes c.Ids by the position in the received
    // list.
    ASSERT_EQ(received.size(), c.Ids.size());
    for (std::size_t i = 0; i < received.size(); ++i) {
      const SettingOverrideRow& row = RowOf(c.Ids[i]);
      EXPECT_EQ(received[i].ItemId, c.Ids[i]);
      // The address is compared as well as the value: the provider must be given a pointer into
      // the table row, not to a copy of the ID.
      EXPECT_EQ(received[i].ItemAddress, &row.ItemId) << "the row's own ItemId";
      const auto begin = data.begin() + static_cast<std::ptrdiff_t>(row.Offset);
      EXPECT_EQ(received[i].Value, Bytes(begin, begin + static_cast<std::ptrdiff_t>(row.Length)));
    }
  }
  // Rows of other variables, under their own name and GUID only.
  Provider().ClearRecords();
  ASSERT_EQ(Set(u"Setup", kOtherGuid, kNvBsRt, Stored(kSetupSize)), EFI_SUCCESS);
  ASSERT_EQ(Set(u"setup", kSetupGuid, kNvBsRt, Stored(kSetupSize)), EFI_SUCCESS);
  EXPECT_TRUE(Provider().Received().empty());
  ASSERT_EQ(Set(u"Setup", kSetupGuid, kNvBsRt, Stored(kSetupSize)), EFI_SUCCESS);
  // Setup has seven rows in the table and all of them fit in the data, so one matching write hands
  // over seven ranges.
  EXPECT_EQ(Provider().Received().size(), 7u);
}

TEST_F(SettingOverrideTest, NothingIsHandedOverForAWriteThatIsRefusedDeletesOrAppends) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_NO_FATAL_FAILURE(Store(u"SaSetup", kSaSetupGuid, Stored(kSaSetupSize)));
  struct Case {
    const char* What;
    UINT32 Attributes;
    Bytes Data;
    EFI_STATUS Status;
  };
  // The order matters: the refused and the appended write need the variable to exist, so the
  // delete comes last. The 344 appended bytes would cover four rows if they were treated as an
  // ordinary write, so the empty record is due to the append attribute and not to the length.
  const Case cases[] = {
      // The stored variable has other attributes: the core refuses the write.
      {"refused", EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS,
       Stored(kSaSetupSize), EFI_INVALID_PARAMETER},
      {"appended", kNvBsRt | EFI_VARIABLE_APPEND_WRITE, Stored(344), EFI_SUCCESS},
      {"deleted", 0, {}, EFI_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Provider().ClearRecords();
    EXPECT_STATUS(c.Status, Set(u"SaSetup", kSaSetupGuid, c.Attributes, c.Data));
    EXPECT_TRUE(Provider().Received().empty());
  }
}

TEST_F(SettingOverrideTest, ARefusedValueIsReadBackAndTheVariableKeepsTheCallersBytes) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  Provider().SetItem(kVmdEnable, {0xA4});
  Provider().Refuse(kVmdEnable);
  const Bytes written = Stored(kSaSetupSize);
  ASSERT_EQ(Set(u"SaSetup", kSaSetupGuid, kNvBsRt, written), EFI_SUCCESS);

  const auto& received = Provider().Received();
  // The refusal of the first row neither stops the other four from being handed over nor changes
  // the success the caller gets.
  ASSERT_EQ(received.size(), 5u);
  EXPECT_EQ(received[0].ItemId, kVmdEnable);
  EXPECT_STATUS(EFI_WRITE_PROTECTED, received[0].Answer);
  // This is checked before the Get below, which consults the provider again for the rows of the
  // variable.
  EXPECT_EQ(Provider().Reads(), std::vector<UINT64>{kVmdEnable}) << "read back once, refused only";
  EXPECT_EQ(Provider().ItemValues().at(kVmdEnable), Bytes{0xA4});
  // An accepted item takes over the written bytes, here the 31 bytes from 251 up to 282, while the
  // refused one keeps its 0xA4.
  EXPECT_EQ(Provider().ItemValues().at(kVmdPort), Bytes(written.begin() + 251, written.begin() + 282));

  Bytes shown = written;
  // Only byte 250 differs from what was written (0x5B there), since the accepted items now equal
  // the written bytes. The read after the withdrawal shows that the refused value was an overlay
  // and never reached the store.
  shown[250] = 0xA4;
  EXPECT_EQ(Get(u"SaSetup", kSaSetupGuid), shown);
  machine_->Platform().WithdrawSettingOverride();
  EXPECT_EQ(Get(u"SaSetup", kSaSetupGuid), written);
}

}  // namespace
