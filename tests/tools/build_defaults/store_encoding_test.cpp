// The store encoder: the exact bytes of a small store, the driver's reading of
// it, and the defaults file image whose two records hold the nested stores.
#include <gtest/gtest.h>

#include "defaults_image.h"
#include "store/nvram_guids.h"
#include "store/store_navigation.h"
#include "store_readback.h"
#include "uefi/guids.h"
#include "uefi/variable_attributes.h"

namespace build_defaults {
namespace {

using nvtest::DescribeStore;
using nvtest::kDefaultsStoreFlags;
using nvtest::Scan;

// Encodes lists of variables and checks the image in two ways: against bytes written out by hand,
// and by letting the driver's own store code enumerate and read it. kThree is the shared sample,
// first compared as raw bytes, then read back directly, then nested as the standard section of a
// defaults file image. The refusals probe the limits of the GUID index and of the record size.
constexpr EFI_GUID kVendor = MakeGuid("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
constexpr std::uint32_t kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr std::uint32_t kNvBsRt = kNvBs | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr std::uint32_t kNvBsHr = kNvBs | EFI_VARIABLE_HARDWARE_ERROR_RECORD;

Bytes Encoded(const std::vector<DefaultVariable>& variables) {
  auto image = EncodeStore(variables);
  if (auto* error = std::get_if<std::string>(&image)) {
    ADD_FAILURE() << *error;
    return {};
  }
  return std::get<Bytes>(image);
}

// D reuses the GUID of A, so three variables need only two table entries.
const std::vector<DefaultVariable> kThree = {
    {"A", kVendor, kNvBsRt, {0x01}, 1},
    {"Bc", EFI_GLOBAL_VARIABLE, kNvBs, {0x02, 0x03}, 2},
    {"D", kVendor, kNvBsHr, {0x04}, 3},
};

class StoreEncoding : public nvtest::StoreStateTest {};

TEST_F(StoreEncoding, RecordsThenAnErasedHeaderThenTheGuidTable) {
  // The size field counts the whole record. For A, 10 bytes of header, 1 of GUID index, 2 for the
  // name with its zero and 1 of value make 14; for Bc it is 10 + 1 + 3 + 2 = 16.
  Bytes expected = {
      'N', 'V', 'A', 'R', 14, 0, 0xFF, 0xFF, 0xFF, 0x83, 0, 'A', 0, 0x01,             // RT
      'N', 'V', 'A', 'R', 16, 0, 0xFF, 0xFF, 0xFF, 0x82, 1, 'B', 'c', 0, 0x02, 0x03,  // NV+BS
      'N', 'V', 'A', 'R', 14, 0, 0xFF, 0xFF, 0xFF, 0xA2, 0, 'D', 0, 0x04,             // HR
  };
  expected.insert(expected.end(), 10, 0xFF);  // an erased record header
  const Bytes global = nvtest::GuidBytes(EFI_GLOBAL_VARIABLE);  // entry 1
  const Bytes vendor = nvtest::GuidBytes(kVendor);              // entry 0, the last 16 bytes
  expected.insert(expected.end(), global.begin(), global.end());
  expected.insert(expected.end(), vendor.begin(), vendor.end());
  EXPECT_EQ(Encoded(kThree), expected);
}

TEST_F(StoreEncoding, TheDriverReadsBackEveryVariable) {
  Bytes image = Encoded(kThree);
  VariableStore store = DescribeStore(image, kDefaultsStoreFlags, 0, Scan::kReadOnly);
  ExpectStoreHolds(&store, kThree);
}

TEST_F(StoreEncoding, TooManyGuidsOrTooLargeARecordAreRefused) {
  std::vector<DefaultVariable> many;
  // 257 distinct GUIDs need indexes 0 to 256, and 256 does not fit in one byte. Dropping the last
  // variable leaves 0 to 255.
  for (std::uint32_t i = 0; i < 257; ++i) {
    EFI_GUID guid = kVendor;
    guid.Data1 = i;
    many.push_back({"V", guid, kNvBs, {0}, i + 1});
  }
  auto image = EncodeStore(many);
  ASSERT_TRUE(std::holds_alternative<std::string>(image));
  EXPECT_EQ(std::get<std::string>(image), "more than 256 vendor GUIDs");
  many.pop_back();
  EXPECT_TRUE(std::holds_alternative<Bytes>(EncodeStore(many))) << "256 GUIDs fit one-byte indexes";

  // Each variable fits a record of its own: 10 + 1 + 5 + 40000 = 40016 bytes. Together they make a
  // nested store of over 80000 bytes, which has to be the value of a single outer record and is
  // too large for it.
  const DefaultsDescription tooLarge = {
      {{"Big1", kVendor, kNvBs, Bytes(40000, 0), 1}, {"Big2", kVendor, kNvBs, Bytes(40000, 0), 2}},
      {{"Small", kVendor, kNvBs, {0}, 4}}};
  auto file = BuildDefaultsFileImage(tooLarge);
  ASSERT_TRUE(std::holds_alternative<std::string>(file));
  EXPECT_NE(std::get<std::string>(file).find("StdDefaults: a record of"), std::string::npos)
      << std::get<std::string>(file);
}

TEST_F(StoreEncoding, TheFileImageNestsEachSectionUnderItsName) {
  const DefaultsDescription description = {
      kThree, {{"A", kVendor, kNvBsRt, {0x09}, 5}, {"Mfg", kVendor, kNvBs, {0x0A, 0x0B}, 6}}};
  auto file = BuildDefaultsFileImage(description);
  // The streamed std::get runs only when the assertion fails; on success it would throw, as the
  // variant then holds bytes.
  ASSERT_TRUE(std::holds_alternative<Bytes>(file)) << std::get<std::string>(file);
  Bytes image = std::get<Bytes>(file);
  VariableStore outer = DescribeStore(image, kDefaultsStoreFlags, 0, Scan::kReadOnly);

  const std::vector<ReadVariable> records = ReadAllVariables(&outer);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Name, u"StdDefaults");
  EXPECT_EQ(records[1].Name, u"MfgDefaults");
  for (const ReadVariable& record : records) {
    EXPECT_GUID(DefaultsVariableGuid, record.Guid);
    EXPECT_EQ(record.Attributes, kNvBs);
  }
  // Each outer value equals its section encoded alone, so a nested store carries its own erased
  // header and GUID table.
  EXPECT_EQ(records[0].Value, Encoded(description.Standard));
  EXPECT_EQ(records[1].Value, Encoded(description.Manufacturing));

  VariableStore standard{};
  VariableStore manufacturing{};
  ASSERT_NE(OpenNestedStore(u"StdDefaults", &outer, &standard), nullptr);
  ASSERT_NE(OpenNestedStore(u"MfgDefaults", &outer, &manufacturing), nullptr);
  ExpectStoreHolds(&standard, description.Standard);
  ExpectStoreHolds(&manufacturing, description.Manufacturing);
}

}  // namespace
}  // namespace build_defaults
