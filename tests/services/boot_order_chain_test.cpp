// CopyBootOrderChain through a getter and copier of its own: BootOrder and the
// Boot#### options it lists, and how it treats what is missing.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "maintenance/keep_filters.h"
#include "services/boot_order_chain.h"
#include "tests/support/store_fixture.h"
#include "uefi/guids.h"

namespace nvtest {
namespace {

// The source the getter reads and what the copier was asked for.
struct FakeSource {
  std::map<std::u16string, Bytes> Variables;  // all under EFI_GLOBAL_VARIABLE
  std::map<std::u16string, EFI_STATUS> CopyResult;  // default: EFI_SUCCESS, or NOT_FOUND when absent
  // Names in the order of the calls, including those whose copy failed.
  std::vector<std::u16string> Copied;
};
// The callbacks take no context argument, so they reach the current test's source through this
// pointer. It is null outside a running test, and Getter and Copier must not be called then.
FakeSource* gSource = nullptr;

// Follows the GetVariable contract: size goes in as the capacity of data and comes out as the
// length of the value, also when the buffer is too small.
EFI_STATUS Getter(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* size,
                  void* data) {
  if (std::memcmp(guid, &EFI_GLOBAL_VARIABLE, sizeof(EFI_GUID)) != 0) return EFI_NOT_FOUND;
  auto it = gSource->Variables.find(name);
  if (it == gSource->Variables.end()) return EFI_NOT_FOUND;
  if (attributes != nullptr) *attributes = 7;
  // Saved first, because the next line overwrites the capacity with the real length.
  const UINTN given = *size;
  *size = it->second.size();
  if (given < it->second.size()) return EFI_BUFFER_TOO_SMALL;
  // An empty value skips memcpy, whose pointers must be valid even for a length of 0.
  if (!it->second.empty()) std::memcpy(data, it->second.data(), it->second.size());
  return EFI_SUCCESS;
}

EFI_STATUS Copier(const CHAR16* name, const EFI_GUID* guid) {
  EXPECT_EQ(std::memcmp(guid, &EFI_GLOBAL_VARIABLE, sizeof(EFI_GUID)), 0);
  // Recorded before the result is chosen, so a test can see an attempt that was answered with an
  // error.
  gSource->Copied.push_back(name);
  // A result set by the test wins over whether the variable exists.
  auto result = gSource->CopyResult.find(name);
  if (result != gSource->CopyResult.end()) return result->second;
  return gSource->Variables.count(name) != 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
}

class BootOrderChainTest : public ::testing::Test {
 protected:
  void SetUp() override { gSource = &source_; }
  void TearDown() override { gSource = nullptr; }

  // BootOrder as stored: each 16-bit option number with its low byte first, so 0x00A1 becomes A1
  // 00.
  static Bytes Order(std::initializer_list<std::uint16_t> options) {
    Bytes bytes;
    for (std::uint16_t o : options) {
      bytes.push_back(static_cast<std::uint8_t>(o));
      bytes.push_back(static_cast<std::uint8_t>(o >> 8));
    }
    return bytes;
  }
  std::vector<std::u16string> Copied() const { return source_.Copied; }

  FakeSource source_;
};

TEST_F(BootOrderChainTest, CopiesBootOrderThenEveryListedOptionInOrder) {
  source_.Variables = {{u"BootOrder", Order({0x0003, 0x00A1, 0xBEEF})},
                       {u"Boot0003", {1}}, {u"Boot00A1", {2}}, {u"BootBEEF", {3}},
                       {u"Boot0004", {4}}};
  ASSERT_STATUS(EFI_SUCCESS, CopyBootOrderChain(Getter, Copier));
  EXPECT_EQ(Copied(), (std::vector<std::u16string>{u"BootOrder", u"Boot0003", u"Boot00A1",
                                                   u"BootBEEF"}))
      << "upper-case hexadecimal, unlisted options left out";
}

TEST_F(BootOrderChainTest, WhatIsMissingOrAlreadyThereIsSkipped) {
  source_.Variables = {{u"BootOrder", Order({1, 2, 3})}, {u"Boot0001", {1}}, {u"Boot0003", {3}}};
  // EFI_ALREADY_STARTED, even for BootOrder itself, does not stop the chain. Boot0002 has no entry
  // and no variable, so Copier answers EFI_NOT_FOUND, and Boot0003 must still be asked for.
  source_.CopyResult = {{u"BootOrder", EFI_ALREADY_STARTED}, {u"Boot0001", EFI_ALREADY_STARTED}};
  ASSERT_STATUS(EFI_SUCCESS, CopyBootOrderChain(Getter, Copier));
  EXPECT_EQ(Copied(), (std::vector<std::u16string>{u"BootOrder", u"Boot0001", u"Boot0002",
                                                   u"Boot0003"}));
}

TEST_F(BootOrderChainTest, BootOrderThatCannotBeReadCopiesNothing) {
  struct Case {
    const char* What;
    std::optional<Bytes> BootOrder;
  };
  // Both sizes are past the 100 bytes that the next test accepts; 101 is the first refused size,
  // and 102 shows that an even length does not help.
  const Case cases[] = {{"absent", std::nullopt}, {"101 bytes", Bytes(101, 1)},
                        {"102 bytes", Bytes(102, 1)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    source_ = {};
    if (c.BootOrder) source_.Variables[u"BootOrder"] = *c.BootOrder;
    // Bytes of 1 read as entry 0x0101. This option exists, so using part of an oversized BootOrder
    // would show up as a copy.
    source_.Variables[u"Boot0101"] = {1};
    EXPECT_STATUS(EFI_SUCCESS, CopyBootOrderChain(Getter, Copier));
    // Not even BootOrder is copied, so it has to be read successfully before the copier is first
    // called.
    EXPECT_TRUE(Copied().empty());
  }
}

TEST_F(BootOrderChainTest, ValueSizes) {
  struct Case {
    const char* What;
    Bytes BootOrder;
    std::size_t Copies;  // BootOrder included
  };
  // The expected count is 1 for BootOrder plus half its length rounded down: 3 bytes give 1 + 1 =
  // 2 and 100 bytes give 1 + 50 = 51. The fifty entries are all 0x0101, so repeated entries are
  // each asked for again. The options do not exist, but the attempts still count.
  const Case cases[] = {{"empty", {}, 1},
                        {"one byte", {1}, 1},
                        {"three bytes: one entry", {1, 0, 2}, 2},
                        {"100 bytes: fifty entries", Bytes(100, 0x01), 51}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    source_ = {};
    source_.Variables[u"BootOrder"] = c.BootOrder;
    EXPECT_STATUS(EFI_SUCCESS, CopyBootOrderChain(Getter, Copier));
    EXPECT_EQ(Copied().size(), c.Copies);
  }
}

TEST_F(BootOrderChainTest, AnyOtherCopierErrorEndsTheChain) {
  source_.Variables = {{u"BootOrder", Order({1, 2, 3})}, {u"Boot0001", {1}}, {u"Boot0002", {2}},
                       {u"Boot0003", {3}}};
  // Boot0003 exists but must not be asked for once Boot0002 has failed. Boot0001, copied before
  // that, is not undone.
  source_.CopyResult = {{u"Boot0002", EFI_OUT_OF_RESOURCES}};
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, CopyBootOrderChain(Getter, Copier));
  EXPECT_EQ(Copied(), (std::vector<std::u16string>{u"BootOrder", u"Boot0001", u"Boot0002"}));

  // The log grows across calls, so it is emptied before the second run; the variables stay.
  source_.Copied.clear();
  // Replaces the whole map, so Boot0002 would succeed now and only BootOrder can end the chain.
  source_.CopyResult = {{u"BootOrder", EFI_DEVICE_ERROR}};
  EXPECT_STATUS(EFI_DEVICE_ERROR, CopyBootOrderChain(Getter, Copier));
  EXPECT_EQ(Copied(), std::vector<std::u16string>{u"BootOrder"});
}

// Both rebuild lists run the chain.
TEST_F(BootOrderChainTest, TheExtraCopyListsRunIt) {
  source_.Variables = {{u"BootOrder", Order({7})}, {u"Boot0007", {7}}};
  for (auto run : {RunReclaimExtraCopies, RunRecoveryExtraCopies}) {
    source_.Copied.clear();
    EXPECT_STATUS(EFI_SUCCESS, run(Getter, Copier));
    // An exact comparison: with this source, neither list asks the copier for anything beyond the
    // chain.
    EXPECT_EQ(Copied(), (std::vector<std::u16string>{u"BootOrder", u"Boot0007"}));
  }
}

}  // namespace
}  // namespace nvtest
