// The variable lock list: requests, its pool and entry format, and its effect
// on SetVariable through each entry point before and after ready-to-lock.
#include <gtest/gtest.h>

#include <cstring>

#include "services/services_state.h"
#include "services/smm_ready_to_lock.h"
#include "tests/services/support/write_machine.h"

namespace nvtest {
namespace {

// Files lock requests in a pool in emulated SMRAM, then checks the bytes they leave there and the
// writes they stop. RequestVariableLock adds entries only until ready-to-lock; after that point
// IsVariableLocked answers EFI_WRITE_PROTECTED for a listed variable and EFI_SUCCESS for others.
// LockListTest installs a pool of the default size on top of the write machine, while the tests
// that want no pool or a tiny one sit directly on WriteMachineTest. The table-driven cases at the
// end send one write and one delete through a chosen SetVariable layer. Requests have to precede
// ready-to-lock, or the list stays empty.
constexpr EFI_GUID kOtherGuid = MakeGuid("6F1B4F52-2A0C-4F0E-9B7A-3C5D8E9F0A12");

class LockListTest : public WriteMachineTest {
 protected:
  // The base SetUp boots the machine and resets the driver globals, so the pool can only be
  // installed after it.
  void SetUp() override {
    WriteMachineTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(InstallLockPool());
  }
  static void ReachReadyToLock() {
    ASSERT_STATUS(EFI_SUCCESS, OnSmmReadyToLock(nullptr, nullptr, nullptr));
  }
  // Views the pool as bytes, so that offsets in the tests count from its start: the header takes
  // 24 bytes and the first entry begins at Pool() + 24.
  static const UINT8* Pool() { return reinterpret_cast<const UINT8*>(gServices.LockList.Pool); }
};

TEST_F(LockListTest, AnEntryIsItsSizeTheGuidAndTheNameRoundedUpTo8) {
  ASSERT_STATUS(EFI_SUCCESS, RequestVariableLock(u"AB", &kOwnGuid));
  ASSERT_STATUS(EFI_SUCCESS, RequestVariableLock(u"Longer", &kOtherGuid));
  const VariableLockPoolHeader& header = *gServices.LockList.Pool;
  EXPECT_EQ(header.Count, 2u);
  EXPECT_EQ(header.Limit, VARIABLE_LOCK_POOL_SIZE - 24);
  // 24 + 6 bytes of "AB" rounds up to 32; 24 + 14 of "Longer" to 40.
  EXPECT_EQ(header.NextFree, Pool() + 24 + 32 + 40);
  UINT64 size = 0;
  std::memcpy(&size, Pool() + 24, 8);
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(std::memcmp(Pool() + 24 + 8, &kOwnGuid, 16), 0);
  // Six bytes cover both characters and the terminating null, which is stored as part of the name.
  EXPECT_EQ(std::memcmp(Pool() + 24 + 24, u"AB", 6), 0);
  std::memcpy(&size, Pool() + 24 + 32, 8);
  EXPECT_EQ(size, 40u);
  EXPECT_EQ(std::memcmp(Pool() + 24 + 32 + 24, u"Longer", 14), 0);
}

// The three malformed requests come before ready-to-lock, so their arguments alone decide;
// afterwards even a well-formed request is refused. The unchanged Count and NextFree show that a
// refusal leaves no partial entry.
TEST_F(LockListTest, RequestsAreCheckedAndRefusedAfterReadyToLock) {
  EXPECT_STATUS(EFI_INVALID_PARAMETER, RequestVariableLock(u"Var", nullptr));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, RequestVariableLock(u"", &kOwnGuid));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, RequestVariableLock(nullptr, &kOwnGuid));
  EXPECT_EQ(gServices.LockList.Pool->Count, 0u);
  ReachReadyToLock();
  EXPECT_STATUS(EFI_ACCESS_DENIED, RequestVariableLock(u"Var", &kOwnGuid));
  EXPECT_EQ(gServices.LockList.Pool->Count, 0u);
  EXPECT_EQ(gServices.LockList.Pool->NextFree, Pool() + 24);
}

TEST_F(WriteMachineTest, WithoutAPoolNothingCanBeLockedAndNothingIsLocked) {
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, RequestVariableLock(u"Var", &kOwnGuid));
  gDriverFlags.ReadyToLockReached = 1;
  // EFI_SUCCESS means "not locked". With the phase flag already set, that answer comes from the
  // absent list and not from asking too early.
  EXPECT_STATUS(EFI_SUCCESS, IsVariableLocked(u"Var", &kOwnGuid));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, InstallVariableLockPool(nullptr, VARIABLE_LOCK_POOL_SIZE));
}

// A pool with room for a few entries: it refuses what does not fit and keeps
// enforcing what it holds.
TEST_F(WriteMachineTest, AFullPoolRefusesFurtherEntriesAndKeepsTheOthers) {
  // Free space is Limit - (NextFree - pool start): (136 - 24) - 24 = 88 bytes.
  ASSERT_NO_FATAL_FAILURE(InstallLockPool(136));
  const std::u16string tooLong(33, u'X');  // 68 bytes; 64 are left after the entry header
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, RequestVariableLock(tooLong.c_str(), &kOwnGuid));
  const std::u16string first(15, u'X');    // 32 bytes: a 56-byte entry, 32 bytes left
  EXPECT_STATUS(EFI_SUCCESS, RequestVariableLock(first.c_str(), &kOwnGuid));
  EXPECT_STATUS(EFI_SUCCESS, RequestVariableLock(u"A", &kOwnGuid));  // 28, rounded to 32: full
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, RequestVariableLock(u"B", &kOwnGuid));
  // The two entries take 56 + 32 = 88 bytes, exactly the free space, which works out only if the
  // refused 33-character name consumed none of it.
  EXPECT_EQ(gServices.LockList.Pool->Count, 2u);
  ASSERT_STATUS(EFI_SUCCESS, OnSmmReadyToLock(nullptr, nullptr, nullptr));
  EXPECT_STATUS(EFI_WRITE_PROTECTED, IsVariableLocked(u"A", &kOwnGuid));
  EXPECT_STATUS(EFI_WRITE_PROTECTED, IsVariableLocked(first.c_str(), &kOwnGuid));
  EXPECT_STATUS(EFI_SUCCESS, IsVariableLocked(u"B", &kOwnGuid));
}

TEST_F(LockListTest, OnlyTheExactNameAndGuidAreLocked) {
  ASSERT_STATUS(EFI_SUCCESS, RequestVariableLock(u"Locked", &kOwnGuid));
  ASSERT_STATUS(EFI_SUCCESS, RequestVariableLock(u"Locked", &kOwnGuid));  // listed twice is fine
  ReachReadyToLock();
  EXPECT_STATUS(EFI_WRITE_PROTECTED, IsVariableLocked(u"Locked", &kOwnGuid));
  EXPECT_STATUS(EFI_SUCCESS, IsVariableLocked(u"locked", &kOwnGuid));
  EXPECT_STATUS(EFI_SUCCESS, IsVariableLocked(u"Locke", &kOwnGuid));
  EXPECT_STATUS(EFI_SUCCESS, IsVariableLocked(u"LockedX", &kOwnGuid));
  // The two GUIDs differ only in their last byte, so a match has to compare all 16.
  EXPECT_STATUS(EFI_SUCCESS, IsVariableLocked(u"Locked", &kOtherGuid));
}

// After ready-to-lock every path but EFI_SMM_VARIABLE_PROTOCOL is refused,
// for writes and deletes alike; before it, every path writes.
struct LockCase {
  const char* Name;
  Layer Through;
  bool AfterReadyToLock;
  // Holds for the write and the delete alike.
  EFI_STATUS Expected;
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.Name; }

const LockCase kLockCases[] = {
    {"SmmProtocolBeforeReadyToLock", Layer::Smm, false, EFI_SUCCESS},
    {"PrivateProtocolBeforeReadyToLock", Layer::Entry, false, EFI_SUCCESS},
    {"DispatchBeforeReadyToLock", Layer::Dispatch, false, EFI_SUCCESS},
    {"CoreBeforeReadyToLock", Layer::Core, false, EFI_SUCCESS},
    {"SmmProtocolAfterReadyToLock", Layer::Smm, true, EFI_SUCCESS},
    {"PrivateProtocolAfterReadyToLock", Layer::Entry, true, EFI_WRITE_PROTECTED},
    {"DispatchAfterReadyToLock", Layer::Dispatch, true, EFI_WRITE_PROTECTED},
    {"CoreAfterReadyToLock", Layer::Core, true, EFI_WRITE_PROTECTED},
};

class LockCaseTest : public LockListTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockCaseTest, ListedVariable) {
  const LockCase& c = GetParam();
  // Stored while nothing is locked yet, so the outcome shows in the value: a refused write leaves
  // 1, 8, 15, 22 and an accepted one 2, 9, 16, 23.
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Locked", kOwnGuid, kNvBsRt, Fill(4, 1)));
  ASSERT_STATUS(EFI_SUCCESS, RequestVariableLock(u"Locked", &kOwnGuid));
  if (c.AfterReadyToLock) ReachReadyToLock();

  EXPECT_STATUS(c.Expected, Set(c.Through, u"Locked", kOwnGuid, kNvBsRt, Fill(4, 2)));
  EXPECT_EQ(Get(u"Locked", kOwnGuid), c.Expected == EFI_SUCCESS ? Fill(4, 2) : Fill(4, 1));
  // Zero attributes with no data ask for a delete, so the variable survives exactly when the call
  // is refused.
  EXPECT_STATUS(c.Expected, Set(c.Through, u"Locked", kOwnGuid, 0, {}));
  EXPECT_EQ(Get(u"Locked", kOwnGuid).has_value(), c.Expected != EFI_SUCCESS);
  EXPECT_EQ(gDriverFlags.LockListEnforced, 1) << "SmmSetVariable puts the flag back";
  // Another variable is not affected.
  EXPECT_STATUS(EFI_SUCCESS, Set(c.Through, u"Free", kOwnGuid, kNvBsRt, Fill(4, 3)));
}

INSTANTIATE_TEST_SUITE_P(Cases, LockCaseTest, ::testing::ValuesIn(kLockCases),
                         CaseName<LockCase>);

}  // namespace
}  // namespace nvtest
