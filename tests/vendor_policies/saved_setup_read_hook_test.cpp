// While "OLVIPSWFlagTable" byte 0 is set, "VORDEXSetup" reads as bytes 1..81 of
// "SaveVORDEXSetup"; only a saved copy that holds all of them is served.
#include <gtest/gtest.h>

#include "tests/vendor_policies/vendor_machine.h"

namespace vptest {
namespace {

// Stores a setup variable, a flag and a saved copy, then reads the setup variable to see whether
// its own bytes or the saved ones come back. The first test walks the sizes and values of flag and
// copy. The others cover short buffers, the return to the stored bytes when the flag is cleared,
// and the exact match of name and GUID.
constexpr EFI_GUID kSetupGuid = MakeGuid("C811FA38-42C8-4579-A9BB-60E94EDDFB34");
constexpr EFI_GUID kFlagTableGuid = MakeGuid("D53AB180-EACD-4C2B-BA2C-7BDCA97F517B");
constexpr EFI_GUID kSavedSetupGuid = MakeGuid("7517573A-796D-4856-9E1C-86F033B506FA");
// In UEFI terms 7 is 1 | 2 | 4: non-volatile, boot services and runtime access. The first test
// stores its variable without runtime access, so the two answers differ in attributes too.
constexpr UINT32 kServedAttributes = 7;

using SavedSetupReadHookTest = VendorMachineTest;

TEST_F(SavedSetupReadHookTest, TheSavedCopyIsServedOnlyWhileTheFlagIsSetAndTheCopyHoldsEveryByte) {
  struct Case {
    const char* Name;
    std::optional<Bytes> Flag;
    std::optional<Bytes> Saved;
    bool Served;
  };
  // The flag may have one or two bytes, and a first byte of 2 counts as set. The copy must have 82
  // to 163 bytes: with 81 its last index is 80, so byte 81 is missing, and 164 is over the upper
  // limit.
  const Case cases[] = {
      {"flag absent", std::nullopt, Value(163), false},
      {"flag byte 0 is 0", Bytes{0, 1}, Value(163), false},
      {"flag longer than 2 bytes", Bytes{1, 0, 0}, Value(163), false},
      {"saved copy absent", Bytes{1, 0}, std::nullopt, false},
      {"saved copy of 164 bytes", Bytes{1, 0}, Value(164), false},
      {"saved copy of 81 bytes", Bytes{1, 0}, Value(81), false},
      {"saved copy of 163 bytes", Bytes{1, 0}, Value(163), true},
      {"saved copy of 82 bytes", Bytes{1, 0}, Value(82), true},
      {"one-byte flag", Bytes{2}, Value(100), true},
  };
  const Bytes stored = Value(20, {0xEE});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
    ASSERT_NO_FATAL_FAILURE(Store(u"VORDEXSetup", kSetupGuid, stored, kNvBs));
    ASSERT_NO_FATAL_FAILURE(Store(u"OLVIPSWFlagTable", kFlagTableGuid, c.Flag));
    ASSERT_NO_FATAL_FAILURE(Store(u"SaveVORDEXSetup", kSavedSetupGuid, c.Saved));

    const Answer answer = Read(u"VORDEXSetup", kSetupGuid);
    ASSERT_EQ(StatusText(answer.Status), StatusText(EFI_SUCCESS));
    if (c.Served) {
      // The range runs from index 1 up to but not including 82, which is 81 bytes whatever the
      // copy's length.
      EXPECT_EQ(answer.Data, Bytes(c.Saved->begin() + 1, c.Saved->begin() + 82));
      EXPECT_EQ(answer.Attributes, kServedAttributes);
    } else {
      EXPECT_EQ(answer.Data, stored);
      EXPECT_EQ(answer.Attributes, kNvBs);
    }
  }
}

TEST_F(SavedSetupReadHookTest, ASmallBufferIsToldTheServedSize) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  // The stored variable has 200 bytes, so a reported size of 81 can only describe the served data.
  // A room of 80 is one byte short of it, and 81 fits exactly.
  ASSERT_NO_FATAL_FAILURE(Store(u"VORDEXSetup", kSetupGuid, Value(200)));
  ASSERT_NO_FATAL_FAILURE(Store(u"OLVIPSWFlagTable", kFlagTableGuid, Bytes{1, 0}));
  ASSERT_NO_FATAL_FAILURE(Store(u"SaveVORDEXSetup", kSavedSetupGuid, Value(163)));
  for (UINT64 room : {UINT64{10}, UINT64{80}}) {
    const Answer answer = Read(u"VORDEXSetup", kSetupGuid, room);
    EXPECT_EQ(StatusText(answer.Status), StatusText(EFI_BUFFER_TOO_SMALL));
    EXPECT_EQ(answer.Size, 81u);
  }
  EXPECT_EQ(StatusText(Read(u"VORDEXSetup", kSetupGuid, 81).Status), StatusText(EFI_SUCCESS));
}

TEST_F(SavedSetupReadHookTest, TheStoredVariableIsUntouchedAndReadsBackOnceTheFlagIsCleared) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  const Bytes stored = Value(30, {0x11});
  ASSERT_NO_FATAL_FAILURE(Store(u"VORDEXSetup", kSetupGuid, stored));
  ASSERT_NO_FATAL_FAILURE(Store(u"OLVIPSWFlagTable", kFlagTableGuid, Bytes{1, 0}));
  ASSERT_NO_FATAL_FAILURE(Store(u"SaveVORDEXSetup", kSavedSetupGuid, Value(163)));
  // This confirms that the redirection was active, so the later read of the stored bytes shows the
  // effect of clearing the flag.
  ASSERT_EQ(Read(u"VORDEXSetup", kSetupGuid).Size, 81u);

  ASSERT_NO_FATAL_FAILURE(Store(u"OLVIPSWFlagTable", kFlagTableGuid, Bytes{0, 0}));
  EXPECT_EQ(Read(u"VORDEXSetup", kSetupGuid).Data, stored);
}

TEST_F(SavedSetupReadHookTest, AVariableOfTheSameNameUnderAnotherGuidIsNotRedirected) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  ASSERT_NO_FATAL_FAILURE(Store(u"OLVIPSWFlagTable", kFlagTableGuid, Bytes{1, 0}));
  ASSERT_NO_FATAL_FAILURE(Store(u"SaveVORDEXSetup", kSavedSetupGuid, Value(163)));
  ASSERT_NO_FATAL_FAILURE(Store(u"VORDEXSetup", sbtest::kOwnGuid, Bytes{9}));
  EXPECT_EQ(Read(u"VORDEXSetup", sbtest::kOwnGuid).Data, Bytes{9});
  // A name one character short is not matched as a prefix either, even with the right GUID and
  // with flag and copy in place.
  EXPECT_EQ(StatusText(Read(u"VORDEXSetu", kSetupGuid).Status), StatusText(EFI_NOT_FOUND));
}

}  // namespace
}  // namespace vptest
