// Memory overwrite request control: the two variables before ready-to-lock,
// what ready-to-lock does to them, and the filter's rules after it.
#include <gtest/gtest.h>

#include <algorithm>

#include "services/memory_overwrite_control.h"
#include "services/services_state.h"
#include "services/smm_ready_to_lock.h"
#include "tests/services/support/write_machine.h"
#include "uefi/guids.h"

namespace nvtest {
namespace {

constexpr EFI_GUID kLockGuid = MEMORY_OVERWRITE_REQUEST_CONTROL_LOCK_GUID;
constexpr EFI_GUID kControlGuid = MEMORY_ONLY_RESET_CONTROL_GUID;
const std::u16string kLock = u"MemoryOverwriteRequestControlLock";
const std::u16string kControl = u"MemoryOverwriteRequestControl";
// Eight bytes, the length that makes a write to the lock variable count as a key. The distinct
// values also let a test search the store image for them.
const Bytes kKey = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
// Differs from kKey in the last byte only, so a comparison that stopped short of the full length
// would wrongly accept it.
const Bytes kOtherKey = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x89};

class MemoryOverwriteTest : public WriteMachineTest {
 protected:
  static void ReachReadyToLock() {
    // The handler is called directly, so a test decides what the store holds when it runs.
    // Whatever is set before this call is unfiltered; whatever is set after it goes through the
    // filter.
    ASSERT_STATUS(EFI_SUCCESS, OnSmmReadyToLock(nullptr, nullptr, nullptr));
  }
  static bool KeyCleared() {
    // The key cannot be read back through the variable, which shows only a state byte, so the
    // driver's own copy is inspected.
    const UINT8* key = gServices.MorControl.MorLockKey;
    return std::all_of(key, key + MOR_LOCK_KEY_SIZE, [](UINT8 b) { return b == 0; });
  }
};

TEST_F(MemoryOverwriteTest, BeforeReadyToLockBothAreOrdinaryVariables) {
  // The value 5, the delete of either variable and the control value 0x02 are all refused once the
  // filter is active, so their success here shows that it is not active yet.
  EXPECT_STATUS(EFI_SUCCESS, Set(kLock, kLockGuid, kNvBsRt, {5}));
  EXPECT_STATUS(EFI_SUCCESS, Set(kLock, kLockGuid, kNvBsRt, kKey));
  EXPECT_EQ(Get(kLock, kLockGuid), kKey) << "not a key before ready-to-lock";
  EXPECT_STATUS(EFI_SUCCESS, Set(kLock, kLockGuid, 0, {}));
  EXPECT_STATUS(EFI_SUCCESS, Set(kControl, kControlGuid, kNvBsRt, {0x02}));
  EXPECT_STATUS(EFI_SUCCESS, Set(kControl, kControlGuid, 0, {}));
  EXPECT_EQ(Get(kControl, kControlGuid), std::nullopt);
}

TEST_F(MemoryOverwriteTest, ReadyToLockResetsTheLockAndCreatesAMissingRequest) {
  // The lock starts at 1 so that the 0 read afterwards must have been written by ready-to-lock.
  // The control variable is left out on purpose, to be created with the value 0.
  ASSERT_STATUS(EFI_SUCCESS, Set(kLock, kLockGuid, kNvBsRt, {1}));
  ReachReadyToLock();
  EXPECT_EQ(gDriverFlags.ReadyToLockReached, 1);
  EXPECT_EQ(gServices.MorControl.MorFilterActive, 1);
  UINT32 attributes = 0;
  EXPECT_EQ(Get(kLock, kLockGuid, &attributes), Bytes{0});
  EXPECT_EQ(attributes, kNvBsRt);
  EXPECT_EQ(Get(kControl, kControlGuid, &attributes), Bytes{0});
  EXPECT_EQ(attributes, kNvBsRt);
}

TEST_F(MemoryOverwriteTest, ReadyToLockKeepsAnExistingRequest) {
  // A nonzero value, because 0 is what ready-to-lock would store for a missing request and would
  // not show whether the old one was kept.
  ASSERT_STATUS(EFI_SUCCESS, Set(kControl, kControlGuid, kNvBsRt, {0x11}));
  ReachReadyToLock();
  EXPECT_EQ(Get(kControl, kControlGuid), Bytes{0x11});
}

// One call after ready-to-lock, with the lock open.
struct FilterCase {
  const char* Name;
  bool LockVariable;  // else the control variable
  UINT32 Attributes;
  Bytes Data;
  EFI_STATUS Expected;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.Name; }

// A lock write without data is write-protected whatever its attributes; otherwise the attributes
// must be exactly kNvBsRt and the data one byte of 0 or 1, or an eight-byte key. The control
// variable answers a delete with EFI_INVALID_PARAMETER instead, and takes one byte in which 0x10
// is accepted only together with 0x01: 0x11 passes, 0x10 alone does not.
const FilterCase kFilterCases[] = {
    {"LockDelete", true, 0, {}, EFI_WRITE_PROTECTED},
    {"LockDeleteWithData", true, 0, {1}, EFI_WRITE_PROTECTED},
    {"LockWithoutData", true, kNvBsRt, {}, EFI_WRITE_PROTECTED},
    {"LockWrongAttributes", true, kNvBs, {1}, EFI_INVALID_PARAMETER},
    {"LockTwoBytes", true, kNvBsRt, {1, 0}, EFI_INVALID_PARAMETER},
    {"LockValueTwo", true, kNvBsRt, {2}, EFI_INVALID_PARAMETER},
    {"LockValueZero", true, kNvBsRt, {0}, EFI_SUCCESS},
    {"LockValueOne", true, kNvBsRt, {1}, EFI_SUCCESS},
    {"LockWithKey", true, kNvBsRt, kKey, EFI_SUCCESS},
    {"ControlDelete", false, 0, {}, EFI_INVALID_PARAMETER},
    {"ControlWrongAttributes", false, kNvBs, {1}, EFI_INVALID_PARAMETER},
    {"ControlTwoBytes", false, kNvBsRt, {1, 0}, EFI_INVALID_PARAMETER},
    {"ControlClearMemory", false, kNvBsRt, {0x01}, EFI_SUCCESS},
    {"ControlClearMemoryNoAutoDetect", false, kNvBsRt, {0x11}, EFI_SUCCESS},
    {"ControlAutoDetectAlone", false, kNvBsRt, {0x10}, EFI_INVALID_PARAMETER},
    {"ControlReservedBit", false, kNvBsRt, {0x02}, EFI_INVALID_PARAMETER},
};

class FilterCaseTest : public MemoryOverwriteTest,
                       public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterCaseTest, AfterReadyToLock) {
  const FilterCase& c = GetParam();
  ReachReadyToLock();
  const std::u16string& name = c.LockVariable ? kLock : kControl;
  const EFI_GUID guid = c.LockVariable ? kLockGuid : kControlGuid;
  EXPECT_STATUS(c.Expected, Set(name, guid, c.Attributes, c.Data));
  // Neither variable exists before ready-to-lock in these cases, so both start at 0 and a refused
  // write must leave that 0. An accepted write reads back as written, except that an eight-byte
  // key reads back as the single byte 2: {1} gives {1}, kKey gives {2}.
  Bytes stored{0};
  if (c.Expected == EFI_SUCCESS) stored = c.Data.size() == 8 ? Bytes{2} : c.Data;
  EXPECT_EQ(Get(name, guid), stored);
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterCaseTest, ::testing::ValuesIn(kFilterCases),
                         CaseName<FilterCase>);

TEST_F(MemoryOverwriteTest, DataSizeWithoutDataIsInvalid) {
  ReachReadyToLock();
  // A size of 1 with a null pointer cannot be expressed through a Bytes value, hence SetSized. It
  // is told apart from a write of size 0, which the filter answers with EFI_WRITE_PROTECTED.
  EXPECT_STATUS(EFI_INVALID_PARAMETER,
                SetSized(Layer::Entry, kLock, kLockGuid, kNvBsRt, 1, nullptr));
}

TEST_F(MemoryOverwriteTest, TheRightKeyUnlocksAndIsThenSpent) {
  ReachReadyToLock();
  ASSERT_STATUS(EFI_SUCCESS, Set(kLock, kLockGuid, kNvBsRt, kKey));
  EXPECT_EQ(Get(kLock, kLockGuid), Bytes{2});
  // Taken while the lock is held with the key. The whole image is searched, since a stale record
  // could still contain the key although the variable reads as 2.
  const Bytes image = MainImage();
  EXPECT_EQ(std::search(image.begin(), image.end(), kKey.begin(), kKey.end()), image.end())
      << "the key never reaches the store";
  EXPECT_STATUS(EFI_ACCESS_DENIED, Set(kControl, kControlGuid, kNvBsRt, {0}))
      << "locked: even the unchanged value is refused";
  EXPECT_STATUS(EFI_ACCESS_DENIED, Set(kLock, kLockGuid, kNvBsRt, {0}));

  // The same write that locked now unlocks, because a key is already held. A success clears the
  // key, sets the state to unlocked and stores 0, so a later key write would start a new lock.
  EXPECT_STATUS(EFI_SUCCESS, Set(kLock, kLockGuid, kNvBsRt, kKey));
  EXPECT_TRUE(KeyCleared());
  EXPECT_EQ(gServices.MorControl.MorLockState, MOR_LOCK_UNLOCKED);
  EXPECT_EQ(Get(kLock, kLockGuid), Bytes{0});
  EXPECT_STATUS(EFI_SUCCESS, Set(kControl, kControlGuid, kNvBsRt, {1}));
  EXPECT_EQ(Get(kControl, kControlGuid), Bytes{1});
}

TEST_F(MemoryOverwriteTest, AWrongKeyMakesTheLockPermanent) {
  ReachReadyToLock();
  ASSERT_STATUS(EFI_SUCCESS, Set(kLock, kLockGuid, kNvBsRt, kKey));
  // The failed attempt also wipes the stored key, which is why the correct key is refused on the
  // next line. The variable goes on reading 2, so its value does not show that the key no longer
  // works.
  EXPECT_STATUS(EFI_ACCESS_DENIED, Set(kLock, kLockGuid, kNvBsRt, kOtherKey));
  EXPECT_TRUE(KeyCleared());
  EXPECT_STATUS(EFI_ACCESS_DENIED, Set(kLock, kLockGuid, kNvBsRt, kKey));
  EXPECT_STATUS(EFI_ACCESS_DENIED, Set(kControl, kControlGuid, kNvBsRt, {1}));
  EXPECT_EQ(Get(kLock, kLockGuid), Bytes{2});
}

TEST_F(MemoryOverwriteTest, ALockWithoutKeyCannotBeOpened) {
  ReachReadyToLock();
  // Locking with the byte 1 records no key, so an eight-byte write has nothing to match and is not
  // taken as a new key either. Reading 1 rather than 2 tells this lock from one with a key.
  ASSERT_STATUS(EFI_SUCCESS, Set(kLock, kLockGuid, kNvBsRt, {1}));
  EXPECT_EQ(gServices.MorControl.MorLockState, MOR_LOCK_LOCKED);
  EXPECT_STATUS(EFI_ACCESS_DENIED, Set(kLock, kLockGuid, kNvBsRt, kKey));
  EXPECT_STATUS(EFI_ACCESS_DENIED, Set(kLock, kLockGuid, kNvBsRt, {0}));
  EXPECT_STATUS(EFI_ACCESS_DENIED, Set(kControl, kControlGuid, kNvBsRt, {0}));
  EXPECT_STATUS(EFI_ACCESS_DENIED, Set(Layer::Smm, kControl, kControlGuid, kNvBsRt, {0}))
      << "SMM callers are filtered too";
  EXPECT_EQ(Get(kLock, kLockGuid), Bytes{1});
}

TEST_F(MemoryOverwriteTest, AnAllZeroKeyLocksForTheRestOfTheBoot) {
  ReachReadyToLock();
  const Bytes zeros(8, 0);
  ASSERT_STATUS(EFI_SUCCESS, Set(kLock, kLockGuid, kNvBsRt, zeros));
  EXPECT_STATUS(EFI_ACCESS_DENIED, Set(kLock, kLockGuid, kNvBsRt, zeros));
  EXPECT_STATUS(EFI_ACCESS_DENIED, Set(kControl, kControlGuid, kNvBsRt, {0}));
}

// Nothing of the lock survives a reboot: the next ready-to-lock opens it again.
TEST_F(MemoryOverwriteTest, TheNextBootStartsUnlocked) {
  ReachReadyToLock();
  ASSERT_STATUS(EFI_SUCCESS, Set(kLock, kLockGuid, kNvBsRt, kKey));
  ASSERT_NO_FATAL_FAILURE(Reboot());
  // The variable is non-volatile, so its 2 is still there after the reboot, while the key was held
  // only in memory and is gone. Ready-to-lock has to write the 0 itself.
  EXPECT_EQ(Get(kLock, kLockGuid), Bytes{2});
  EXPECT_TRUE(KeyCleared());
  ReachReadyToLock();
  EXPECT_EQ(Get(kLock, kLockGuid), Bytes{0});
  EXPECT_STATUS(EFI_SUCCESS, Set(kControl, kControlGuid, kNvBsRt, {1}));
}

TEST_F(MemoryOverwriteTest, TheSameNamesUnderOtherGuidsAreOrdinary) {
  ReachReadyToLock();
  // This write breaks the filter's rules for attributes, size and value at once, and succeeds
  // because the filter matches name and GUID together. The last write pairs the control name with
  // the lock's GUID, so knowing the GUID alone is not enough either.
  EXPECT_STATUS(EFI_SUCCESS, Set(kLock, kOwnGuid, kNvBs, {9, 9}));
  EXPECT_STATUS(EFI_SUCCESS, Set(kLock, kOwnGuid, 0, {}));
  EXPECT_STATUS(EFI_SUCCESS, Set(kControl, kLockGuid, kNvBs, {0x02}));
}

}  // namespace
}  // namespace nvtest
