// SetVariableDispatch around its hooks: which hooks run, in what order, with
// what status, and what the watchdog and the store copies see of it.
#include <gtest/gtest.h>

#include <vector>

#include "services/set_variable_core.h"
#include "services/set_variable_dispatch.h"
#include "services/smm_ready_to_lock.h"
#include "tests/services/support/write_machine.h"

namespace nvtest {
namespace {

// Runs the dispatch layer with hook lists chosen by each test and checks the order of the calls,
// the status passed along and the side effects. Each templated hook appends a HookCall to gCalls,
// noting whether the watchdog was armed at that moment, and returns a status fixed at compile
// time. The hooks have plain function signatures with no context argument, so the log and the chip
// pointer are globals that the fixture sets up again for each test. EFI_UNSUPPORTED from a hook
// passes control to the next one; another status ends its list.
struct HookCall {
  int Hook;             // 1.. pre-hooks, 11.. post-hooks
  EFI_STATUS Seen;      // the write status a post-hook was given; 0 for pre-hooks
  bool WatchdogArmed;   // the watchdog device was active while the hook ran
  bool operator==(const HookCall&) const = default;
};

std::vector<HookCall> gCalls;
host::SuperIoDevice* gChip = nullptr;

// Needs gChip to be set, so it may be called only between the fixture's SetUp and TearDown. Both
// registers must agree: bit 0 of 0x30 set and 0xF6 holding exactly 0x0F; either one alone reads as
// not armed.
bool WatchdogArmed() {
  return (gChip->Register(0x08, 0x30) & 0x01) != 0 && gChip->Register(0x08, 0xF6) == 0x0F;
}

// N and Result are template arguments, so each instantiation is a separate function whose address
// fits a hook list, and N tells the entries in gCalls apart.
template <int N, EFI_STATUS Result>
EFI_STATUS Pre(CHAR16*, EFI_GUID*, UINT32, UINTN, void*) {
  gCalls.push_back({N, 0, WatchdogArmed()});
  return Result;
}

template <int N, EFI_STATUS Result>
EFI_STATUS Post(CHAR16*, EFI_GUID*, UINT32, UINTN, void*, EFI_STATUS status) {
  // Records the status handed in, not Result, so a test can tell what the dispatcher passed from
  // what the hook answered.
  gCalls.push_back({N, status, WatchdogArmed()});
  return Result;
}

// A pre-hook that wants the normal write and something more: it calls the core.
EFI_STATUS PreWritesThroughTheCore(CHAR16* name, EFI_GUID* guid, UINT32 attributes, UINTN size,
                                   void* data) {
  // The hook returns the core's own status. A success therefore counts as its answer, which ends
  // the pre-hook list and keeps the dispatcher from running the core a second time.
  gCalls.push_back({9, 0, WatchdogArmed()});
  return SetVariableCore(name, guid, attributes, size, data);
}

class HooksTest : public WriteMachineTest {
 protected:
  void SetUp() override {
    WriteMachineTest::SetUp();
    // The log is global and would otherwise carry entries over from an earlier test in the same
    // process.
    gCalls.clear();
    gChip = &SuperIo();
    // Without the mirror there are no sync flags, and Refreshed() would have nothing to show.
    EnableMirror();
  }
  void TearDown() override {
    // Cleared before the base teardown, so the global never outlasts the device it points to.
    gChip = nullptr;
    WriteMachineTest::TearDown();
  }

  // Takes name and data by value because the call wants pointers to writable memory; the GUID is
  // copied for the same reason. Empty data goes in as size 0 with a null pointer. Either list may
  // be null, which means no hooks of that kind.
  EFI_STATUS Dispatch(const SetVariablePreHook* pre, const SetVariablePostHook* post,
                      std::u16string name, UINT32 attributes, Bytes data) {
    EFI_GUID guid = kOwnGuid;
    return SetVariableDispatchWithHooks({pre, post}, name.data(), &guid, attributes, data.size(),
                                        data.empty() ? nullptr : data.data());
  }
  UINT8 Refreshed() const { return syncFlags_[1]; }
};

TEST_F(HooksTest, APreHookAnswerEndsTheListAndReplacesTheCore) {
  const SetVariablePreHook pre[] = {Pre<1, EFI_UNSUPPORTED>, Pre<2, EFI_SUCCESS>,
                                    Pre<3, EFI_UNSUPPORTED>, nullptr};
  const SetVariablePostHook post[] = {Post<11, EFI_UNSUPPORTED>, nullptr};
  EXPECT_STATUS(EFI_SUCCESS, Dispatch(pre, post, u"Var", kNvBsRt, Fill(4, 1)));
  // Hook 1 passes, hook 2 answers with success, hook 3 is never reached, and the post-hook still
  // runs with hook 2's status.
  EXPECT_EQ(gCalls, (std::vector<HookCall>{{1, 0, true}, {2, 0, true}, {11, EFI_SUCCESS, true}}));
  EXPECT_EQ(Get(u"Var", kOwnGuid), std::nullopt) << "the core did not run";
  // The main copy is refreshed although the core wrote nothing: the choice follows the final
  // status and the call's attributes.
  EXPECT_EQ(Refreshed(), MIRROR_MAIN_REFRESHED) << "the mirror is refreshed after a success";
  EXPECT_FALSE(WatchdogArmed()) << "disarmed after the post-hooks";
}

// An error is an answer just like a success: hook 2 is not called and the core does not run, but
// both post-hooks do.
TEST_F(HooksTest, APreHookErrorIsTheResultAndThePostHooksSeeIt) {
  const SetVariablePreHook pre[] = {Pre<1, EFI_WRITE_PROTECTED>, Pre<2, EFI_SUCCESS>, nullptr};
  const SetVariablePostHook post[] = {Post<11, EFI_UNSUPPORTED>, Post<12, EFI_UNSUPPORTED>,
                                      nullptr};
  EXPECT_STATUS(EFI_WRITE_PROTECTED, Dispatch(pre, post, u"Var", kNvBsRt, Fill(4, 1)));
  EXPECT_EQ(gCalls, (std::vector<HookCall>{{1, 0, true},
                                           {11, EFI_WRITE_PROTECTED, true},
                                           {12, EFI_WRITE_PROTECTED, true}}));
  EXPECT_EQ(Refreshed(), 0) << "no refresh after an error";
  EXPECT_FALSE(WatchdogArmed());
}

TEST_F(HooksTest, WhenEveryPreHookPassesTheCoreWritesAndThePostHooksSeeItsStatus) {
  const SetVariablePreHook pre[] = {Pre<1, EFI_UNSUPPORTED>, Pre<2, EFI_UNSUPPORTED>, nullptr};
  const SetVariablePostHook post[] = {Post<11, EFI_UNSUPPORTED>, nullptr};
  EXPECT_STATUS(EFI_SUCCESS, Dispatch(pre, post, u"Var", kBsRt, Fill(4, 1)));
  EXPECT_EQ(Get(u"Var", kOwnGuid), Fill(4, 1));
  EXPECT_EQ(Refreshed(), MIRROR_VOLATILE_REFRESHED);
  // A core error reaches the post-hooks too: a non-volatile write over the volatile variable.
  gCalls.clear();
  // The pre-hooks run again before the core finds the mismatch, so they appear in the log even for
  // a call that fails.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Dispatch(pre, post, u"Var", kNvBsRt, Fill(4, 2)));
  EXPECT_EQ(gCalls, (std::vector<HookCall>{
                        {1, 0, true}, {2, 0, true}, {11, EFI_INVALID_PARAMETER, true}}));
}

TEST_F(HooksTest, PostHookAnswersEndTheirListButNeverChangeTheResult) {
  // Hook 12 answers with an error, which stops hook 13 but leaves the caller with the core's
  // EFI_SUCCESS.
  const SetVariablePostHook post[] = {Post<11, EFI_UNSUPPORTED>, Post<12, EFI_DEVICE_ERROR>,
                                      Post<13, EFI_UNSUPPORTED>, nullptr};
  EXPECT_STATUS(EFI_SUCCESS, Dispatch(nullptr, post, u"Var", kNvBsRt, Fill(4, 1)));
  EXPECT_EQ(gCalls, (std::vector<HookCall>{{11, EFI_SUCCESS, true}, {12, EFI_SUCCESS, true}}));
  EXPECT_EQ(Get(u"Var", kOwnGuid), Fill(4, 1));
}

TEST_F(HooksTest, EmptyListsPassEverythingToTheCore) {
  // A list holding only its terminator, as opposed to the null list used in other tests.
  const SetVariablePreHook pre[] = {nullptr};
  const SetVariablePostHook post[] = {nullptr};
  EXPECT_STATUS(EFI_SUCCESS, Dispatch(pre, post, u"Var", kNvBsRt, Fill(4, 1)));
  EXPECT_EQ(Get(u"Var", kOwnGuid), Fill(4, 1));
}

TEST_F(HooksTest, APreHookMayWriteThroughTheCoreItself) {
  const SetVariablePreHook pre[] = {PreWritesThroughTheCore, Pre<2, EFI_SUCCESS>, nullptr};
  EXPECT_STATUS(EFI_SUCCESS, Dispatch(pre, nullptr, u"Var", kNvBsRt, Fill(4, 1)));
  EXPECT_EQ(gCalls, (std::vector<HookCall>{{9, 0, true}}));
  EXPECT_EQ(Get(u"Var", kOwnGuid), Fill(4, 1));
}

// A call refused by the argument check or the lock list reaches no hook and
// leaves the watchdog alone.
TEST_F(HooksTest, RefusedBeforeTheWatchdogNothingRuns) {
  const SetVariablePreHook pre[] = {Pre<1, EFI_UNSUPPORTED>, nullptr};
  const SetVariablePostHook post[] = {Post<11, EFI_UNSUPPORTED>, nullptr};
  ASSERT_NO_FATAL_FAILURE(InstallLockPool());
  ASSERT_STATUS(EFI_SUCCESS, RequestVariableLock(u"Locked", &kOwnGuid));
  // The name goes on the lock list first and ready-to-lock is signalled afterwards; the refusal of
  // "Locked" below is checked with both steps done.
  ASSERT_STATUS(EFI_SUCCESS, OnSmmReadyToLock(nullptr, nullptr, nullptr));
  gCalls.clear();
  // Log, chip accesses and refresh byte are reset after the setup, so the checks below cover the
  // two refused calls alone.
  SuperIo().ClearAccesses();
  syncFlags_[1] = 0;

  EXPECT_STATUS(EFI_INVALID_PARAMETER, Dispatch(pre, post, u"Var", kNv | kRt, Fill(4, 1)));
  EXPECT_STATUS(EFI_WRITE_PROTECTED, Dispatch(pre, post, u"Locked", kNvBsRt, Fill(4, 1)));
  EXPECT_TRUE(gCalls.empty());
  // Stricter than asking WatchdogArmed(), which would miss a watchdog that was armed and then
  // disarmed again.
  EXPECT_TRUE(SuperIo().Accesses().empty());
  EXPECT_EQ(Refreshed(), 0);
}

}  // namespace
}  // namespace nvtest
