// The UEFI rules of the non-SMM driver's boot-time variable service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/nonsmm/boot_variable_service.h"
#include "tests/support/store_fixture.h"
#include "uefi/variable_attributes.h"

namespace {

using host::BootVariableService;
using nvtest::kVendorA;
using nvtest::kVendorB;

// Calls the variable service directly and holds it to the UEFI rules for reading, storing,
// deleting and enumerating. Every test starts with one five-byte variable, and a variable is
// identified by name and vendor GUID together. The tables run against one shared service, so the
// order of the rows that store or delete matters.
constexpr UINT32 kBs = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kBsRt = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

class BootVariables : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::uint8_t value[5] = {1, 2, 3, 4, 5};
    // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on the
    // variable being there.
    ASSERT_STATUS(EFI_SUCCESS, service_.Set(u"Mailbox", &kVendorA, kBs, sizeof value, value));
  }
  BootVariableService service_;
};

TEST_F(BootVariables, GetVariableFollowsTheSizeAndParameterRules) {
  const struct {
    const char* What;
    const CHAR16* Name;
    const EFI_GUID* Guid;
    bool NullSize;
    UINTN Size;
    // A null buffer is an error only when the size claims room enough. With size 0 it is a plain
    // size query, answered with EFI_BUFFER_TOO_SMALL and the needed size, 5.
    bool NullData;
    EFI_STATUS Expected;
    // On refusal the size stays as passed in. In the null-size row the local is never handed over
    // and keeps its 0.
    UINTN SizeAfter;
  } cases[] = {
      {"fits exactly", u"Mailbox", &kVendorA, false, 5, false, EFI_SUCCESS, 5},
      {"larger buffer", u"Mailbox", &kVendorA, false, 64, false, EFI_SUCCESS, 5},
      {"one byte short", u"Mailbox", &kVendorA, false, 4, false, EFI_BUFFER_TOO_SMALL, 5},
      {"size query", u"Mailbox", &kVendorA, false, 0, true, EFI_BUFFER_TOO_SMALL, 5},
      {"null data, room enough", u"Mailbox", &kVendorA, false, 5, true, EFI_INVALID_PARAMETER, 5},
      {"null name", nullptr, &kVendorA, false, 5, false, EFI_INVALID_PARAMETER, 5},
      {"null guid", u"Mailbox", nullptr, false, 5, false, EFI_INVALID_PARAMETER, 5},
      {"null size", u"Mailbox", &kVendorA, true, 0, false, EFI_INVALID_PARAMETER, 0},
      {"other guid", u"Mailbox", &kVendorB, false, 5, false, EFI_NOT_FOUND, 5},
      {"prefix of the name", u"Mail", &kVendorA, false, 5, false, EFI_NOT_FOUND, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::uint8_t data[64] = {};
    UINTN size = c.Size;
    UINT32 attributes = 0;
    EXPECT_STATUS(c.Expected,
                  service_.Get(c.Name, c.Guid, &attributes, c.NullSize ? nullptr : &size,
                               c.NullData ? nullptr : data));
    EXPECT_EQ(size, c.SizeAfter);
    // A buffer that is too small still yields the attributes; the other failures leave them at the
    // initial 0.
    const bool answered = c.Expected == EFI_SUCCESS || c.Expected == EFI_BUFFER_TOO_SMALL;
    EXPECT_EQ(attributes, answered ? kBs : 0u);
    // Index 4 is the value's last byte, so it is 5 only after a complete copy.
    EXPECT_EQ(data[4], c.Expected == EFI_SUCCESS ? 5 : 0);
  }
}

TEST_F(BootVariables, SetVariableStoresDeletesAndRefusesByTheRules) {
  const std::uint8_t value[2] = {0xAB, 0xCD};
  // The refused rows must leave nothing behind: deleting "Other" is expected to find nothing, and
  // only the last row creates it.
  const struct {
    const char* What;
    const CHAR16* Name;
    UINT32 Attributes;
    UINTN Size;
    bool NullData;
    EFI_STATUS Expected;
  } cases[] = {
      {"empty name", u"", kBs, 2, false, EFI_INVALID_PARAMETER},
      {"null name", nullptr, kBs, 2, false, EFI_INVALID_PARAMETER},
      {"null data with a size", u"Other", kBs, 2, true, EFI_INVALID_PARAMETER},
      {"runtime without boot access", u"Other", EFI_VARIABLE_RUNTIME_ACCESS, 2, false,
       EFI_INVALID_PARAMETER},
      {"authenticated write", u"Other", kBs | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, 2,
       false, EFI_INVALID_PARAMETER},
      {"other attributes than the existing", u"Mailbox", kBsRt, 2, false, EFI_INVALID_PARAMETER},
      {"delete of an absent variable", u"Other", kBs, 0, true, EFI_NOT_FOUND},
      {"new variable", u"Other", kBsRt, 2, false, EFI_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_STATUS(c.Expected, service_.Set(c.Name, &kVendorA, c.Attributes, c.Size,
                                           c.NullData ? nullptr : value));
  }
  // The seeded variable and the one from the last row.
  EXPECT_EQ(service_.Count(), 2u);
  ASSERT_NE(service_.Find(u"Other", kVendorA), nullptr);
  EXPECT_EQ(service_.Find(u"Other", kVendorA)->Attributes, kBsRt);
  EXPECT_EQ(service_.Find(u"Other", kVendorA)->Data, (std::vector<std::uint8_t>{0xAB, 0xCD}));

  // Overwrite with the same attributes replaces the value, size included.
  EXPECT_STATUS(EFI_SUCCESS, service_.Set(u"Mailbox", &kVendorA, kBs, 1, value));
  EXPECT_EQ(service_.Find(u"Mailbox", kVendorA)->Data.size(), 1u);

  // Both ways of deleting: size 0, and attributes 0 with a size.
  EXPECT_STATUS(EFI_SUCCESS, service_.Set(u"Mailbox", &kVendorA, kBs, 0, nullptr));
  // Attributes 0 delete although the variable was stored with others, so the rule against changing
  // attributes does not apply here.
  EXPECT_STATUS(EFI_SUCCESS, service_.Set(u"Other", &kVendorA, 0, 2, value));
  EXPECT_EQ(service_.Count(), 0u);
}

TEST_F(BootVariables, GetNextVariableNameWalksEveryVariableOnce) {
  const std::uint8_t value = 7;
  // The same name under another GUID is a separate variable and does not replace the first.
  ASSERT_STATUS(EFI_SUCCESS, service_.Set(u"Mailbox", &kVendorB, kBs, 1, &value));
  ASSERT_STATUS(EFI_SUCCESS, service_.Set(u"A", &kVendorA, kBs, 1, &value));

  std::vector<std::u16string> seen;
  // An empty name starts the walk. Afterwards name and GUID are the cursor: each call reads the
  // previous answer from them and writes the next.
  CHAR16 name[32] = u"";
  EFI_GUID guid{};
  for (;;) {
    // Reset on every turn because the call overwrites it with the length of the name returned.
    // After "A" it would be 4, too little for "Mailbox", which needs 16.
    UINTN size = sizeof name;
    const EFI_STATUS status = service_.GetNext(&size, name, &guid);
    if (status == EFI_NOT_FOUND) break;
    ASSERT_STATUS(EFI_SUCCESS, status);
    EXPECT_EQ(size, (std::u16string(name).size() + 1) * sizeof(CHAR16));
    EXPECT_TRUE(service_.Has(name, guid));
    seen.push_back(std::u16string(name) + u"/" + (GuidEquals(guid, kVendorA) ? u"A" : u"B"));
    // Stops a walk that never reaches its end.
    ASSERT_LE(seen.size(), 3u);
  }
  // "A" comes first although it was stored last, so the walk does not follow insertion order.
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"A/A", u"Mailbox/A", u"Mailbox/B"}));

  // "A" is followed by "Mailbox" (16 bytes with its terminator).
  CHAR16 small[2] = u"A";
  // The cursor must name an existing variable, and the walk has left another GUID here.
  guid = kVendorA;
  UINTN size = sizeof small;
  EXPECT_STATUS(EFI_BUFFER_TOO_SMALL, service_.GetNext(&size, small, &guid));
  EXPECT_EQ(size, 16u);

  CHAR16 unknown[8] = u"Nope";
  size = sizeof unknown;
  // A cursor that matches no variable is an error, distinct from EFI_NOT_FOUND, which means the
  // walk is over.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, service_.GetNext(&size, unknown, &guid));
  // Both elements are letters, so there is no terminator within the four bytes given.
  CHAR16 unterminated[2] = {u'A', u'B'};
  size = sizeof unterminated;
  EXPECT_STATUS(EFI_INVALID_PARAMETER, service_.GetNext(&size, unterminated, &guid));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, service_.GetNext(nullptr, name, &guid));
}

}  // namespace
