// Dispatch over the GetVariable and GetNextVariableName hook lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/hook_dispatch.h"
#include "services/hook_lists.h"
#include "tests/support/store_fixture.h"

namespace nvtest {
namespace {

// What each test hook saw: its number and the name's first character.
struct Call {
  int hook;
  CHAR16 first;
  bool operator==(const Call&) const = default;
};
// The hooks are plain function pointers with no context argument, so they log into this one global
// list. SetUp empties it, which keeps each test's expected calls free of those of the test before.
std::vector<Call> gCalls;

// Number and result are template arguments, so each combination is a function of its own that fits
// the hook pointer type and needs no state to know what to return.
template <int N, EFI_STATUS Result>
EFI_STATUS GetHook(CHAR16* name, EFI_GUID*, UINT32*, UINTN*, void*) {
  gCalls.push_back({N, name[0]});
  return Result;
}

template <int N, EFI_STATUS Result>
EFI_STATUS NextHook(UINTN*, CHAR16* name, EFI_GUID*) {
  // The first character is logged as it is at the time of the call, which is how a test sees that
  // the dispatcher has emptied the name between two hooks.
  gCalls.push_back({N, name[0]});
  return Result;
}

// A hook that answers with a name of its own.
EFI_STATUS NextHookWrites(UINTN* size, CHAR16* name, EFI_GUID*) {
  gCalls.push_back({9, name[0]});
  // One letter and the terminator are two CHAR16, hence the size of 4 bytes set below.
  name[0] = u'Z';
  name[1] = 0;
  *size = 4;
  return EFI_SUCCESS;
}

// A hook that scribbles over the name and then fails.
EFI_STATUS NextHookScribblesAndFails(UINTN*, CHAR16* name, EFI_GUID*) {
  gCalls.push_back({8, name[0]});
  name[0] = u'#';
  return EFI_BUFFER_TOO_SMALL;
}

class HookDispatchTest : public StoreStateTest {
 protected:
  void SetUp() override {
    StoreStateTest::SetUp();
    gCalls.clear();
  }
  EFI_STATUS RunGet(const GetVariableHook* hooks) {
    return RunGetVariableHooks(hooks, name_.data(), &guid_, &attributes_, &size_, data_);
  }
  EFI_STATUS RunNext(const GetNextVariableNameHook* hooks) {
    return RunGetNextVariableNameHooks(hooks, &size_, name_.data(), &guid_);
  }

  std::u16string name_ = u"Name";
  EFI_GUID guid_ = kVendorA;
  UINT32 attributes_ = 0;
  // As a name size this is "Name" with its terminator: five CHAR16, 10 bytes.
  UINTN size_ = 10;
  UINT8 data_[8] = {};
};

TEST_F(HookDispatchTest, GetVariableHooksFirstAnswerWins) {
  const GetVariableHook hooks[] = {GetHook<1, EFI_UNSUPPORTED>, GetHook<2, EFI_NOT_FOUND>,
                                   GetHook<3, EFI_SUCCESS>, nullptr};
  // For GetVariable hooks EFI_NOT_FOUND is an answer and ends the list; only EFI_UNSUPPORTED
  // passes the call on. Hook 3 therefore leaves no entry.
  EXPECT_STATUS(EFI_NOT_FOUND, RunGet(hooks));
  EXPECT_EQ(gCalls, (std::vector<Call>{{1, u'N'}, {2, u'N'}}));
}

TEST_F(HookDispatchTest, GetVariableHooksAllPass) {
  const GetVariableHook hooks[] = {GetHook<1, EFI_UNSUPPORTED>, GetHook<2, EFI_UNSUPPORTED>, nullptr};
  EXPECT_STATUS(EFI_UNSUPPORTED, RunGet(hooks));
  EXPECT_EQ(gCalls.size(), 2u);
  const GetVariableHook success[] = {GetHook<1, EFI_SUCCESS>, GetHook<2, EFI_SUCCESS>, nullptr};
  EXPECT_STATUS(EFI_SUCCESS, RunGet(success));
  // The list is not cleared between the two runs: two calls from the first plus one from the
  // second, which stops at its first success.
  EXPECT_EQ(gCalls.size(), 3u);
}

TEST_F(HookDispatchTest, EmptyAndNullListsPass) {
  const GetVariableHook noGet[] = {nullptr};
  const GetNextVariableNameHook noNext[] = {nullptr};
  EXPECT_STATUS(EFI_UNSUPPORTED, RunGet(noGet));
  EXPECT_STATUS(EFI_UNSUPPORTED, RunGet(nullptr));
  EXPECT_STATUS(EFI_UNSUPPORTED, RunNext(noNext));
  EXPECT_STATUS(EFI_UNSUPPORTED, RunNext(nullptr));
  EXPECT_EQ(name_, u"Name");
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(HookDispatchTest, NotFoundFromANextHookEmptiesTheNameForLaterHooks) {
  const GetNextVariableNameHook hooks[] = {NextHook<1, EFI_NOT_FOUND>, NextHook<2, EFI_UNSUPPORTED>,
                                           NextHook<3, EFI_NOT_FOUND>, nullptr};
  EXPECT_STATUS(EFI_UNSUPPORTED, RunNext(hooks)) << "EFI_NOT_FOUND counts as EFI_UNSUPPORTED";
  EXPECT_EQ(gCalls, (std::vector<Call>{{1, u'N'}, {2, 0}, {3, 0}}));
  EXPECT_EQ(name_, u"Name") << "the first character is put back when the list ends in an error";
}

TEST_F(HookDispatchTest, NextHookAnswerIsKept) {
  const GetNextVariableNameHook hooks[] = {NextHook<1, EFI_NOT_FOUND>, NextHookWrites,
                                           NextHook<3, EFI_SUCCESS>, nullptr};
  EXPECT_STATUS(EFI_SUCCESS, RunNext(hooks));
  EXPECT_EQ(gCalls, (std::vector<Call>{{1, u'N'}, {9, 0}}));
  // The string object still has length 4 and now holds Z, 0, m, e, so comparing it directly with
  // "Z" would fail; reading from the pointer stops at the terminator.
  EXPECT_EQ(NameOf(name_.data()), u"Z") << "a success is not undone";
  EXPECT_EQ(size_, 4u);
}

TEST_F(HookDispatchTest, NextHookErrorRestoresTheFirstCharacter) {
  const GetNextVariableNameHook hooks[] = {NextHook<1, EFI_NOT_FOUND>, NextHookScribblesAndFails,
                                           NextHook<3, EFI_SUCCESS>, nullptr};
  EXPECT_STATUS(EFI_BUFFER_TOO_SMALL, RunNext(hooks));
  EXPECT_EQ(gCalls, (std::vector<Call>{{1, u'N'}, {8, 0}}));
  // Hook 8 was handed an emptied name and left '#' in it, yet 'N' comes back: the character
  // restored is the one from before the first hook ran, not what the failing hook saw or wrote.
  EXPECT_EQ(name_, u"Name");
}

TEST_F(HookDispatchTest, SystemListsAreEmpty) {
  // This system has no GetVariable policy that answers for an unknown
  // variable and no GetNextVariableName hooks: both run through to the core.
  EXPECT_EQ(GetNextVariableNameHooks[0], nullptr);
  std::u16string unknown = u"NoSuchVariableAnywhere";
  EFI_GUID guid = kVendorC;
  UINTN size = 0;
  EXPECT_STATUS(EFI_UNSUPPORTED,
                RunGetVariableHooks(GetVariableHooks, unknown.data(), &guid, nullptr, &size, nullptr));
}

}  // namespace
}  // namespace nvtest
