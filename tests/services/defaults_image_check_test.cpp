// SetVariable rewriting the "StdDefaults" image: which new images the update
// check lets through, and that a refusal writes nothing.
#include <gtest/gtest.h>

#include <functional>

#include "services/defaults_image_check.h"
#include "services/smm_ready_to_lock.h"
#include "store/scratch_pool.h"
#include "tests/services/support/defaults_images.h"
#include "tests/services/support/write_machine.h"

namespace nvtest {
namespace {

// Writes edited copies of an installed defaults image through SetVariable and compares the status,
// the stored bytes and the flash counters with the expected outcome. SetUp stores the image and
// requests a lock on "Locked"; the tests then change a copy of current_ and build it into bytes.
// ExpectWrite does the write and the comparison for most of them. An accepted write replaces the
// stored image, so a second write in the same test is judged against that new image and no longer
// against current_.
class DefaultsImageCheckTest : public WriteMachineTest {
 protected:
  // A fatal assertion inside a helper returns only from that helper. The ASSERT_NO_FATAL_FAILURE
  // wrappers stop SetUp as well, so no test runs without the image or the lock pool.
  void SetUp() override {
    WriteMachineTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(AddStdDefaults(current_.Build()));
    ASSERT_NO_FATAL_FAILURE(InstallLockPool());
    ASSERT_STATUS(EFI_SUCCESS, RequestVariableLock(u"Locked", &kImageOwnGuid));
  }

  // Writes `image` as "StdDefaults" through `layer` and checks that a refusal
  // left the flash and the present image alone.
  void ExpectWrite(EFI_STATUS expected, Bytes image, Layer layer = Layer::Entry) {
    // Taken before the write, since a wrongly accepted image would replace it. The result is
    // dereferenced, so "StdDefaults" must already be stored when this helper is called.
    const Bytes before = *Get(u"StdDefaults", kDefaultsImageGuid);
    // Drops what SetUp and earlier writes programmed, so the zero expected below speaks of this
    // call alone.
    Flash().ResetCounters();
    EXPECT_STATUS(expected, Set(layer, u"StdDefaults", kDefaultsImageGuid, kNvBs, image));
    if (expected == EFI_SUCCESS) {
      EXPECT_EQ(Get(u"StdDefaults", kDefaultsImageGuid), image);
    } else {
      // Stricter than comparing the value: a write that was begun and then abandoned could leave
      // the old image readable and still have programmed flash.
      EXPECT_EQ(Flash().Counters().BytesProgrammed, 0u) << "a refused image wrote nothing";
      EXPECT_EQ(Get(u"StdDefaults", kDefaultsImageGuid), before);
    }
  }

  // Describes the stored image until a write is accepted. The member initializer runs before
  // SetUp, which builds the bytes from it.
  DefaultsImage current_ = TypicalDefaultsImage();
};

struct ImageCase {
  const char* Name;
  // Size is set by hand and does not follow the values, so a case that changes the length of a
  // value decides separately whether the image grows with it.
  std::function<void(DefaultsImage&)> Change;  // applied to the present image
  EFI_STATUS Expected;
};

// googletest finds this overload by argument-dependent lookup and prints the case name in place of
// the raw bytes of the struct.
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.Name; }

// Accepted are new values of the old length, another order of the same variables, and a
// "PlatformLang" that grows by exactly as many bytes as the image. The refused rows each break one
// of these conditions.
const ImageCase kImageCases[] = {
    {"IdenticalImage", [](DefaultsImage&) {}, EFI_SUCCESS},
    {"UnlockedValueChanged", [](DefaultsImage& i) { i.Named(u"Dflt").Value = Filler(10, 31); },
     EFI_SUCCESS},
    {"LockedValueChangedBeforeReadyToLock",
     [](DefaultsImage& i) { i.Named(u"Locked").Value = Filler(6, 71); }, EFI_SUCCESS},
    {"PlatformLangGrowsWithTheImage",
     [](DefaultsImage& i) {
       // Six bytes replace three, so the value and the image both grow by 3.
       i.Named(u"PlatformLang").Value = Bytes{'e', 'n', '-', 'U', 'S', 0};
       i.Size += 3;
     },
     EFI_SUCCESS},
    {"PlatformLangGrowsInAnImageOfTheSameSize",
     [](DefaultsImage& i) { i.Named(u"PlatformLang").Value = Bytes{'e', 'n', '-', 'U', 'S', 0}; },
     EFI_ACCESS_DENIED},
    {"PlatformLangGrowsByLessThanTheImage",
     [](DefaultsImage& i) {
       i.Named(u"PlatformLang").Value = Bytes{'e', 'n', '-', 'U', 'S', 0};
       // The value accounts for 3 of these 4 bytes; the one left over is enough for a refusal.
       i.Size += 4;
     },
     EFI_ACCESS_DENIED},
    {"PlatformLangGrowsByMoreThanTheImage",
     [](DefaultsImage& i) {
       i.Named(u"PlatformLang").Value = Bytes{'e', 'n', '-', 'U', 'S', 0};
       // One byte short of the 3 by which the value grows, so part of the growth would come out of
       // the old image size.
       i.Size += 2;
     },
     EFI_ACCESS_DENIED},
    {"ImageGrowsAlone", [](DefaultsImage& i) { i.Size += 3; }, EFI_ACCESS_DENIED},
    {"VariableDroppedInAnImageOfTheSameSize",
     [](DefaultsImage& i) { i.Variables.erase(i.Variables.begin() + 1); }, EFI_ACCESS_DENIED},
    {"VariableDroppedAndTheImageShrunk",
     [](DefaultsImage& i) {
       i.Variables.erase(i.Variables.begin() + 1);
       // Comes to 21 bytes: 6 are the five letters of "Plain" with their terminator, 4 are its
       // value. The size fits the missing record exactly, and the image is refused all the same.
       i.Size -= 10 + 1 + 6 + 4;  // the record of "Plain"
     },
     EFI_ACCESS_DENIED},
    {"VariableAdded",
     [](DefaultsImage& i) { i.Variables.push_back({u"Extra", 0, kAsciiName, Filler(4, 9)}); },
     EFI_ACCESS_DENIED},
    {"AttributesChanged", [](DefaultsImage& i) { i.Named(u"Plain").Flags |= kRuntime; },
     EFI_ACCESS_DENIED},
    {"ValueSizeChanged", [](DefaultsImage& i) { i.Named(u"Dflt").Value = Filler(11, 30); },
     EFI_ACCESS_DENIED},
    {"OtherVariableChangesSizeLikePlatformLang",
     [](DefaultsImage& i) {
       // Ten bytes become 13, the same growth of 3 that "PlatformLang" is granted. The allowance
       // depends on which variable grows.
       i.Named(u"Dflt").Value = Filler(13, 30);
       i.Size += 3;
     },
     EFI_ACCESS_DENIED},
    {"SameVariablesInAnotherOrder",
     [](DefaultsImage& i) { std::swap(i.Variables[0], i.Variables[3]); }, EFI_SUCCESS},
    {"NameStoredInTheOtherEncoding",
     [](DefaultsImage& i) {
       // Without the flag "Dflt" takes 10 bytes where it took 5. The letters are the same, but the
       // check treats the other encoding as a change.
       i.Named(u"Dflt").Flags &= static_cast<std::uint8_t>(~kAsciiName);
       i.Size += 5;  // four more name bytes and a wider terminator
     },
     EFI_ACCESS_DENIED},
    {"ImageTooSmallForItsGuidTable", [](DefaultsImage& i) { i = {.Variables = {}, .Size = 8}; },
     EFI_ACCESS_DENIED},
};

class ImageCaseTest : public DefaultsImageCheckTest,
                      public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ImageCaseTest, NewStdDefaults) {
  // Works on a copy, so current_ still describes what is stored when the case is applied.
  DefaultsImage next = current_;
  GetParam().Change(next);
  ExpectWrite(GetParam().Expected, next.Build());
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageCaseTest, ::testing::ValuesIn(kImageCases),
                         CaseName<ImageCase>);

// A present image holding a variable the UEFI rules refuse (a global variable
// without runtime access): the same image again is refused as an image, not
// as a bad argument.
TEST_F(WriteMachineTest, ADefaultThatBreaksTheVariableRulesIsAnAccessDenial) {
  // Uses the base fixture, whose SetUp installs no defaults image, because the image added here
  // must be the faulty one.
  DefaultsImage image = TypicalDefaultsImage();
  image.Named(u"PlatformLang").Flags &= static_cast<std::uint8_t>(~kRuntime);
  ASSERT_NO_FATAL_FAILURE(AddStdDefaults(image.Build()));
  EXPECT_STATUS(EFI_ACCESS_DENIED, Set(u"StdDefaults", kDefaultsImageGuid, kNvBs, image.Build()));
}

// Varies the entry layer and the ready-to-lock state; the change to the image is the same in each
// row.
struct LockedCase {
  const char* Name;
  Layer Through;
  bool AfterReadyToLock;
  EFI_STATUS Expected;
};

void PrintTo(const LockedCase& c, std::ostream* os) { *os << c.Name; }

const LockedCase kLockedCases[] = {
    {"PrivateProtocolBeforeReadyToLock", Layer::Entry, false, EFI_SUCCESS},
    {"PrivateProtocolAfterReadyToLock", Layer::Entry, true, EFI_ACCESS_DENIED},
    {"SmmProtocolAfterReadyToLock", Layer::Smm, true, EFI_SUCCESS},
};

class LockedCaseTest : public DefaultsImageCheckTest,
                       public ::testing::WithParamInterface<LockedCase> {};

TEST_P(LockedCaseTest, LockedDefaultChanges) {
  const LockedCase& c = GetParam();
  if (c.AfterReadyToLock) {
    // Must come after the lock request in SetUp and before the write, as the refusal depends on
    // both.
    ASSERT_STATUS(EFI_SUCCESS, OnSmmReadyToLock(nullptr, nullptr, nullptr));
  }
  DefaultsImage next = current_;
  // Six bytes again, as in the accepted case before ready-to-lock, so the lock is the one reason
  // left to refuse the image.
  next.Named(u"Locked").Value = Filler(6, 71);
  ExpectWrite(c.Expected, next.Build(), c.Through);
  // An unlocked default may still change.
  DefaultsImage unlocked = current_;
  // Starts from whichever image is stored now. After a success that is `next`; starting from
  // current_ would change "Locked" back and test two changes at once.
  if (c.Expected == EFI_SUCCESS) unlocked = next;
  unlocked.Named(u"Dflt").Value = Filler(10, 32);
  ExpectWrite(EFI_SUCCESS, unlocked.Build(), c.Through);
}

INSTANTIATE_TEST_SUITE_P(Cases, LockedCaseTest, ::testing::ValuesIn(kLockedCases),
                         CaseName<LockedCase>);

TEST_F(DefaultsImageCheckTest, ALockedPlatformLangMayGrowButNotShrink) {
  ASSERT_STATUS(EFI_SUCCESS, RequestVariableLock(u"PlatformLang", &EFI_GLOBAL_VARIABLE));
  ASSERT_STATUS(EFI_SUCCESS, OnSmmReadyToLock(nullptr, nullptr, nullptr));
  DefaultsImage shorter = current_;
  shorter.Named(u"PlatformLang").Value = Bytes{'e', 'n'};
  // Three bytes become two and the image shrinks by the same one byte, so even a matching size
  // does not help.
  shorter.Size -= 1;
  ExpectWrite(EFI_ACCESS_DENIED, shorter.Build());
  // The refusal left the three-byte value in place, so this image counts as growth from 3 to 4
  // bytes.
  DefaultsImage longer = current_;
  longer.Named(u"PlatformLang").Value = Bytes{'e', 'n', 'g', 0};
  longer.Size += 1;
  ExpectWrite(EFI_SUCCESS, longer.Build());
}

TEST_F(DefaultsImageCheckTest, WithoutThreeFreeScratchSlotsNothingIsWritten) {
  DefaultsImage next = current_;
  next.Named(u"Dflt").Value = Filler(10, 31);
  std::vector<void*> taken;
  // Expects failure from the first held slot on, while the write after the loop succeeds with none
  // held: the write needs every one of the SCRATCH_SLOT_COUNT slots.
  for (UINT32 held = 1; held <= SCRATCH_SLOT_COUNT; ++held) {
    SCOPED_TRACE(held);
    taken.push_back(AcquireScratch(1));
    ASSERT_NE(taken.back(), nullptr);
    const UINT8 slotsBefore = gStateBlock.ScratchSlotsTaken;
    ExpectWrite(EFI_OUT_OF_RESOURCES, next.Build());
    // Covers the partial case too: slots obtained before the failing request must be given back,
    // or later writes would run short.
    EXPECT_EQ(gStateBlock.ScratchSlotsTaken, slotsBefore) << "the slots it took were released";
  }
  for (void* slot : taken) ReleaseScratch(slot);
  // The same image passes once the slots are free, so the refusals came from the slots and not
  // from its contents.
  ExpectWrite(EFI_SUCCESS, next.Build());
}

TEST_F(DefaultsImageCheckTest, AnImageLargerThanAScratchSlotIsOutOfResources) {
  DefaultsImage next = current_;
  // One byte past the limit. The check is called directly, with no SetVariable in front that could
  // answer first.
  next.Size = ScratchSlotSize() + 1;
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES,
                CheckDefaultsImageUpdate(u"StdDefaults", next.Size, next.Build().data()));
}

TEST_F(DefaultsImageCheckTest, CreatingMfgDefaultsIsNotCheckedRewritingItIs) {
  DefaultsImage other = current_;
  // One variable fewer than "StdDefaults" holds, so the two stored images differ from here on.
  other.Variables.pop_back();
  ASSERT_STATUS(EFI_SUCCESS, Set(u"MfgDefaults", kDefaultsImageGuid, kNvBs, other.Build()));
  // These bytes equal the stored "StdDefaults" but have one variable more than the stored
  // "MfgDefaults". The refusal shows that an image is compared with the one of its own name.
  EXPECT_STATUS(EFI_ACCESS_DENIED,
                Set(u"MfgDefaults", kDefaultsImageGuid, kNvBs, current_.Build()));
  other.Named(u"Dflt").Value = Filler(10, 33);
  EXPECT_STATUS(EFI_SUCCESS, Set(u"MfgDefaults", kDefaultsImageGuid, kNvBs, other.Build()));
}

// A volatile "MfgDefaults" has no present image in the main store to compare with.
TEST_F(DefaultsImageCheckTest, AnImageOutsideTheMainStoreIsNotFound) {
  // Succeeds because nothing of that name exists yet; the second, identical write is the one that
  // gets checked.
  ASSERT_STATUS(EFI_SUCCESS, Set(u"MfgDefaults", kDefaultsImageGuid, kBs, current_.Build()));
  EXPECT_STATUS(EFI_NOT_FOUND, Set(u"MfgDefaults", kDefaultsImageGuid, kBs, current_.Build()));
  EXPECT_STATUS(EFI_NOT_FOUND,
                CheckDefaultsImageUpdate(u"MfgDefaults", current_.Size, current_.Build().data()));
}

}  // namespace
}  // namespace nvtest
