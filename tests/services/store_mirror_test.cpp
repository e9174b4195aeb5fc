// The refresh of the non-SMM store copies after SetVariable, and when the
// driver gives them up.
#include <gtest/gtest.h>

#include "tests/services/support/write_machine.h"
#include "services/services_state.h"

namespace nvtest {
namespace {

// Checks which store copies are brought up to date after a write and when mirroring stops for
// good. Byte 1 of the sync flags reports the copies just refreshed; byte 0, set by either side,
// marks them as invalid. The fixture writes one variable to each store before it enables the
// mirror, so both images have content while both copies are still all zeros. A copy that is still
// zero has therefore not been refreshed, and one that equals its image has.
class StoreMirrorTest : public WriteMachineTest {
 protected:
  void SetUp() override {
    WriteMachineTest::SetUp();
    ASSERT_STATUS(EFI_SUCCESS, Set(u"NvVar", kOwnGuid, kNvBsRt, Fill(8, 1)));
    ASSERT_STATUS(EFI_SUCCESS, Set(u"VolVar", kOwnGuid, kBsRt, Fill(8, 2)));
    EnableMirror();
  }
  bool NothingCopied() {
    return mainCopy_ == Bytes(mainCopy_.size(), 0) &&
           volatileCopy_ == Bytes(volatileCopy_.size(), 0);
  }
};

struct MirrorCase {
  const char* Name;
  const char16_t* Variable;
  UINT32 Attributes;
  Bytes Data;
  EFI_STATUS Expected;
  UINT8 Refreshed;  // SyncFlags byte 1 afterwards
};

void PrintTo(const MirrorCase& c, std::ostream* os) { *os << c.Name; }

// The refresh follows the call's status and attributes, not what really changed: an unchanged
// write still copies its store. A delete by attributes copies both stores, even with kNv set,
// while an append of nothing is a write and copies only the main store.
const MirrorCase kMirrorCases[] = {
    {"NonVolatileWriteCopiesTheMainStore", u"NvVar", kNvBsRt, Fill(8, 3), EFI_SUCCESS,
     MIRROR_MAIN_REFRESHED},
    {"VolatileWriteCopiesTheVolatileStore", u"VolVar", kBsRt, Fill(8, 3), EFI_SUCCESS,
     MIRROR_VOLATILE_REFRESHED},
    {"UnchangedWriteStillCopies", u"NvVar", kNvBsRt, Fill(8, 1), EFI_SUCCESS,
     MIRROR_MAIN_REFRESHED},
    {"DeleteCopiesBoth", u"VolVar", 0, {}, EFI_SUCCESS,
     MIRROR_MAIN_REFRESHED | MIRROR_VOLATILE_REFRESHED},
    {"DeleteWithoutBootServiceAccessCopiesBoth", u"NvVar", kNv, Fill(8, 3), EFI_SUCCESS,
     MIRROR_MAIN_REFRESHED | MIRROR_VOLATILE_REFRESHED},
    {"AppendOfNothingIsNoDelete", u"NvVar", kNvBsRt | kAppend, {}, EFI_SUCCESS,
     MIRROR_MAIN_REFRESHED},
    {"FailedWriteCopiesNothing", u"NvVar", kBsRt, Fill(8, 3), EFI_INVALID_PARAMETER, 0},
};

class MirrorCaseTest : public StoreMirrorTest, public ::testing::WithParamInterface<MirrorCase> {};

TEST_P(MirrorCaseTest, RefreshesTheCopiesThatMayHaveChanged) {
  const MirrorCase& c = GetParam();
  EXPECT_STATUS(c.Expected, Set(c.Variable, kOwnGuid, c.Attributes, c.Data));
  EXPECT_EQ(syncFlags_[1], c.Refreshed);
  // Byte 0 stays clear even after a failed write: an ordinary error does not invalidate the
  // copies.
  EXPECT_EQ(syncFlags_[0], 0);
  // A refreshed copy equals its store image; the other one is untouched.
  const Bytes untouchedMain(mainCopy_.size(), 0);
  const Bytes untouchedVolatile(volatileCopy_.size(), 0);
  // Each copy is checked both ways, against its image and against zeros, so a partial copy fails
  // as well.
  EXPECT_EQ(mainCopy_ == MainImage(), (c.Refreshed & MIRROR_MAIN_REFRESHED) != 0);
  EXPECT_EQ(mainCopy_ == untouchedMain, (c.Refreshed & MIRROR_MAIN_REFRESHED) == 0);
  EXPECT_EQ(volatileCopy_ == VolatileImage(), (c.Refreshed & MIRROR_VOLATILE_REFRESHED) != 0);
  EXPECT_EQ(volatileCopy_ == untouchedVolatile, (c.Refreshed & MIRROR_VOLATILE_REFRESHED) == 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MirrorCaseTest, ::testing::ValuesIn(kMirrorCases),
                         CaseName<MirrorCase>);

TEST_F(StoreMirrorTest, CopiesMarkedInvalidOutsideSmmAreGivenUpForGood) {
  // Plays the non-SMM side, which declares the copies invalid before the write. The write itself
  // still succeeds.
  syncFlags_[0] = 1;
  ASSERT_STATUS(EFI_SUCCESS, Set(u"NvVar", kOwnGuid, kNvBsRt, Fill(8, 3)));
  // The flag latches: clearing byte 0 afterwards does not bring the mirror back, and the second
  // write copies nothing either.
  EXPECT_EQ(gDriverFlags.MirrorDisabled, 1);
  syncFlags_[0] = 0;  // even if the non-SMM side changes its mind
  ASSERT_STATUS(EFI_SUCCESS, Set(u"NvVar", kOwnGuid, kNvBsRt, Fill(8, 4)));
  EXPECT_TRUE(NothingCopied());
  EXPECT_EQ(syncFlags_[1], 0);
}

// Copies that no longer match the stores' sizes (or the main header size) are
// given up, and the non-SMM side is told so.
TEST_F(StoreMirrorTest, CopiesOfAnotherShapeAreGivenUp) {
  for (int field = 0; field < 3; ++field) {
    SCOPED_TRACE(field);
    EnableMirror();
    // The previous pass left this latched; without clearing it the mirror would already be off and
    // the changed size would not be what is tested.
    gDriverFlags.MirrorDisabled = 0;
    // Each pass spoils one field: a main copy one byte short, a volatile copy one byte long, or a
    // header size off by 8. Sizes must match exactly in both directions.
    if (field == 0) gServices.Mirror.MainCopySize -= 1;
    if (field == 1) gServices.Mirror.VolatileCopySize += 1;
    if (field == 2) gServices.Mirror.MainHeaderSize += 8;
    // The write goes to the volatile store in every pass, so passes 0 and 2 show that a mismatch
    // in the main copy also stops a refresh meant for the other one. The fill values 10, 11 and 12
    // make each write a real change.
    ASSERT_STATUS(EFI_SUCCESS,
                  Set(u"VolVar", kOwnGuid, kBsRt, Fill(8, static_cast<UINT8>(10 + field))));
    EXPECT_EQ(gDriverFlags.MirrorDisabled, 1);
    EXPECT_EQ(syncFlags_[0], 1);
    EXPECT_EQ(syncFlags_[1], 0);
    EXPECT_TRUE(NothingCopied());
    // Asks for both copies directly, without a SetVariable call, to show that the refresh itself
    // honours the flag.
    RefreshStoreMirror(true, true);
    EXPECT_TRUE(NothingCopied()) << "nothing is copied once the copies are given up";
  }
}

TEST_F(WriteMachineTest, WithoutCopiesNothingIsRefreshed) {
  // Precondition of the test: this fixture never enables the mirror, so there are no sync flags to
  // read or write.
  ASSERT_EQ(gServices.Mirror.SyncFlags, nullptr);
  EXPECT_STATUS(EFI_SUCCESS, Set(u"Var", kOwnGuid, kNvBsRt, Fill(8, 1)));
  RefreshStoreMirror(true, true);
  // Having no copies is not the same as giving them up, so the flag stays clear.
  EXPECT_EQ(gDriverFlags.MirrorDisabled, 0);
}

}  // namespace
}  // namespace nvtest
