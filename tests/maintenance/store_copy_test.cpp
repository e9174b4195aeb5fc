// CopyStoreVariables and the temporary memory stores built with it: what a
// copy keeps, what it leaves behind, and the callbacks its extra copies get.
#include <gtest/gtest.h>

#include "maintenance/keep_filters.h"
#include "maintenance/maintenance_state.h"
#include "maintenance/memory_store_access.h"
#include "maintenance/store_copy.h"
#include "tests/support/memory_store_test.h"

namespace nvtest {
namespace {

// Only Data1 varies, so each n gives a different GUID that shares the rest of kVendorC: n = 3
// gives a Data1 of 0x20000003.
EFI_GUID NumberedGuid(unsigned n) {
  EFI_GUID guid = kVendorC;
  guid.Data1 = 0x20000000u + n;
  return guid;
}

// What the extra copies of one CopyStoreVariables saw.
struct ExtraCopyProbe {
  int Calls = 0;
  const VariableStore* Source = nullptr;
  VariableStore* Target = nullptr;
  VariableGetter Getter = nullptr;
  VariableCopier Copier = nullptr;
  EFI_STATUS GetterWithoutName = EFI_SUCCESS;
  EFI_STATUS Result = EFI_SUCCESS;
};
// Global because an extra copy is a plain function that gets only the two callbacks and has no
// argument for test data. SetUp resets it, so Calls counts within one test.
ExtraCopyProbe gProbe;

// Takes its readings while the copy is still running, since the source, the target and the
// callbacks are only usable until CopyStoreVariables returns. The test presets gProbe.Result to
// choose what the copy is told.
EFI_STATUS ProbeExtraCopies(VariableGetter getter, VariableCopier copier) {
  ++gProbe.Calls;
  gProbe.Source = gMaintenance.Copy.Source;
  gProbe.Target = gMaintenance.Copy.Target;
  gProbe.Getter = getter;
  gProbe.Copier = copier;
  UINTN size = 0;
  gProbe.GetterWithoutName = getter(nullptr, &kVendorA, nullptr, &size, nullptr);
  return gProbe.Result;
}

class StoreCopyTest : public MemoryStoreTest {
 protected:
  static constexpr std::uint8_t kPlain = kValid | kAsciiName | kRuntime;

  void SetUp() override {
    MemoryStoreTest::SetUp();
    gProbe = {};
    target_image_ = Bytes(1024, 0xFF);
    target_ = WritableStore(target_image_);
  }
  // Checked after every test, failed copies included: a copy must not leave its source or target
  // behind in gMaintenance.
  void TearDown() override {
    EXPECT_EQ(gMaintenance.Copy.Source, nullptr);
    EXPECT_EQ(gMaintenance.Copy.Target, nullptr);
    MemoryStoreTest::TearDown();
  }
  // The image goes into a member first because the store works on those bytes for the rest of the
  // test.
  void UseSource(StoreImageBuilder& b) {
    source_image_ = b.Image();
    source_ = WritableStore(source_image_);
  }

  Bytes source_image_, target_image_;
  VariableStore source_{}, target_{};
};

TEST_F(StoreCopyTest, AnEmptySourceStillRunsTheExtraCopies) {
  StoreImageBuilder empty(1024);
  UseSource(empty);
  ASSERT_STATUS(EFI_SUCCESS,
                CopyStoreVariables(&source_, &target_, nullptr, nullptr, ProbeExtraCopies));
  EXPECT_EQ(gProbe.Calls, 1);
  EXPECT_EQ(gProbe.Source, &source_);
  EXPECT_EQ(gProbe.Target, &target_);
  // During the copy it is the null name that is refused. Once the copy is over the same getter
  // answers EFI_UNSUPPORTED, even with a name.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, gProbe.GetterWithoutName);
  // Outside a copy the callbacks have nothing to work on.
  UINTN size = 0;
  EXPECT_STATUS(EFI_UNSUPPORTED, gProbe.Getter(u"X", &kVendorA, nullptr, &size, nullptr));
  EXPECT_STATUS(EFI_UNSUPPORTED, gProbe.Copier(u"X", &kVendorA));
}

// An error from the extra copies becomes the result of the whole copy, but nothing is rolled back:
// X is already in the target and stays there.
TEST_F(StoreCopyTest, TheExtraCopiesDecideTheResult) {
  StoreImageBuilder b(1024);
  b.Guid(0, kVendorA).HeadRecord(kPlain, 0, u"X", {1});
  UseSource(b);
  gProbe.Result = EFI_ACCESS_DENIED;
  EXPECT_STATUS(EFI_ACCESS_DENIED,
                CopyStoreVariables(&source_, &target_, nullptr, nullptr, ProbeExtraCopies));
  EXPECT_EQ(ValueOf(target_, u"X", kVendorA), Bytes{1}) << "copied before the extra copies";
}

// X is 1 in the target and 2 in the source. The copy passes over it and adds only Y, so two valid
// records remain and X is not stored twice.
TEST_F(StoreCopyTest, AVariableTheTargetHoldsKeepsTheTargetsValue) {
  StoreImageBuilder b(1024);
  b.Guid(0, kVendorA);
  b.HeadRecord(kPlain, 0, u"X", {2});
  b.HeadRecord(kPlain, 0, u"Y", {3});
  UseSource(b);
  ASSERT_STATUS(EFI_SUCCESS, PutVariable(target_, u"X", kVendorA, {1}));
  ASSERT_STATUS(EFI_SUCCESS, CopyStoreVariables(&source_, &target_, nullptr, nullptr, nullptr));
  EXPECT_EQ(ValueOf(target_, u"X", kVendorA), Bytes{1});
  EXPECT_EQ(ValueOf(target_, u"Y", kVendorA), Bytes{3});
  EXPECT_EQ(ValidRecordCount(target_), 2u);
}

TEST_F(StoreCopyTest, DeletedRecordsAndTheirGuidsAreLeftBehind) {
  StoreImageBuilder b(1024);
  // Ten deleted records, each with a GUID of its own, so that a copy of the whole GUID table would
  // show up in GuidCount.
  for (unsigned i = 0; i < 10; ++i) {
    b.Guid(i, NumberedGuid(i));
    b.Delete(b.HeadRecord(kPlain, static_cast<std::uint8_t>(i), u"Gone", {1, 2, 3}));
  }
  b.Guid(10, kVendorB);
  b.HeadRecord(kPlain, 10, u"Live", {4, 5});
  UseSource(b);
  ASSERT_EQ(source_.GuidCount, 11);
  ASSERT_STATUS(EFI_SUCCESS, CopyStoreVariables(&source_, &target_, nullptr, nullptr, nullptr));
  EXPECT_EQ(ValidRecordCount(target_), 1u);
  // 5 is the ASCII name "Live" with its terminator and 2 is the data. With the 11 bytes before
  // them the record takes 18, and free space starts right behind it, with no gap for the deleted
  // ones.
  EXPECT_EQ(target_.FreeStart, target_.Base + 10 + 1 + 5 + 2);
  EXPECT_EQ(target_.GuidCount, 1);
  // kVendorB was entry 10 in the source and is entry 0 here, so the copied record cannot keep its
  // old GUID index.
  EXPECT_EQ(std::memcmp(target_.GuidTableTop, &kVendorB, 16), 0);
  // The table grows downwards in steps of 16 bytes. The place of entry 1 is still erased, so no
  // second GUID was written, not merely left uncounted.
  EXPECT_EQ(Bytes(target_.GuidTableTop - 16, target_.GuidTableTop), Bytes(16, 0xFF));
  EXPECT_EQ(ValueOf(target_, u"Live", kVendorB), (Bytes{4, 5}));
}

TEST_F(StoreCopyTest, AChainOfUpdatesBecomesItsLatestValue) {
  StoreImageBuilder b(1024);
  b.Guid(0, kVendorA);
  std::size_t last = b.HeadRecord(kPlain, 0, u"V", {0});
  for (std::uint8_t value = 1; value <= 3; ++value) {
    // Bytes(value, value) is `value` bytes of that value, so the chain reads {0}, {1}, {2, 2}, {3,
    // 3, 3}. Each link runs from the previous record to the new one, and the differing lengths
    // show that the size too comes from the last.
    const std::size_t next = b.UpdateRecord(kValid, Bytes(value, value));
    b.Link(last, next);
    last = next;
  }
  UseSource(b);
  ASSERT_STATUS(EFI_SUCCESS, CopyStoreVariables(&source_, &target_, nullptr, nullptr, nullptr));
  EXPECT_EQ(ValidRecordCount(target_), 1u);
  EXPECT_EQ(ValueOf(target_, u"V", kVendorA), (Bytes{3, 3, 3}));
}

// Looks at the name alone, so "Lang" passes under both GUIDs.
BOOLEAN KeepLang(const CHAR16* name, const EFI_GUID*) { return NameOf(name) == u"Lang"; }
BOOLEAN KeepNothing(const CHAR16*, const EFI_GUID*) { return 0; }

TEST_F(StoreCopyTest, TheFilterChoosesWhatIsCopiedAndGuidsFollowFirstUse) {
  StoreImageBuilder b(1024);
  b.Guid(0, kVendorA).Guid(1, kVendorB);
  b.HeadRecord(kPlain, 0, u"Timeout", {1});
  b.HeadRecord(kPlain, 1, u"Lang", {2});
  b.HeadRecord(kPlain, 0, u"Lang", {3});
  UseSource(b);
  // The list ends at the null entry. KeepNothing stands first to show that one refusal does not
  // settle the matter while a later member may still keep the variable.
  const KeepPredicate keep[] = {KeepNothing, KeepLang, nullptr};
  ASSERT_STATUS(EFI_SUCCESS, CopyStoreVariables(&source_, &target_, KeepListFilter, keep, nullptr));
  EXPECT_EQ(VariablesOf(target_), (std::vector<VariableName>{{u"Lang", kVendorB}, {u"Lang", kVendorA}}));
  // Timeout is filtered out, so its use of kVendorA does not count. The first record copied is
  // Lang of kVendorB, which takes entry 0 although it was entry 1 in the source; kVendorA follows
  // 16 bytes below.
  EXPECT_EQ(std::memcmp(target_.GuidTableTop, &kVendorB, 16), 0) << "entry 0: first GUID used";
  EXPECT_EQ(std::memcmp(target_.GuidTableTop - 16, &kVendorA, 16), 0);
}

// Big's 300 bytes fit into the 512-byte target, but another 400 do not. The copy stops there, and
// what was copied before the failure remains.
TEST_F(StoreCopyTest, AFailedCopyIsReportedAndReleasesItsSlots) {
  StoreImageBuilder b(1024);
  b.Guid(0, kVendorA);
  b.HeadRecord(kPlain, 0, u"Big", Pattern(300, 1));
  b.HeadRecord(kPlain, 0, u"Bigger", Pattern(400, 2));
  UseSource(b);
  Bytes small(512, 0xFF);
  VariableStore target = WritableStore(small);
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES,
                CopyStoreVariables(&source_, &target, nullptr, nullptr, ProbeExtraCopies));
  EXPECT_EQ(gProbe.Calls, 0) << "no extra copies after a failure";
  EXPECT_EQ(ValueOf(target, u"Big", kVendorA), Pattern(300, 1));

  // With all three bits set no scratch slot is free. target_ has room for both records, so the
  // error can only come from the missing slot.
  gStateBlock.ScratchSlotsTaken = 0x7;
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, CopyStoreVariables(&source_, &target_, nullptr, nullptr, nullptr));
  gStateBlock.ScratchSlotsTaken = 0;
}

TEST_F(StoreCopyTest, ANewMemoryStoreIsShapedLikeItsSource) {
  StoreImageBuilder b(1024, 40);
  b.Guid(0, kVendorA).HeadRecord(kPlain, 0, u"X", {1});
  source_image_ = b.Image();
  source_ = WritableStore(source_image_, &MemoryStoreAccess, kVolatileStoreFlags, 40);

  VariableStore copy{};
  ASSERT_STATUS(EFI_SUCCESS, CopyIntoNewMemoryStore(&source_, nullptr, nullptr, &copy, nullptr));
  EXPECT_EQ(copy.Size, 1024u);
  EXPECT_EQ(copy.HeaderSize, 40u);
  EXPECT_EQ(copy.Flags, kVolatileStoreFlags);
  EXPECT_EQ(copy.Ops, &MemoryStoreAccess);
  EXPECT_EQ(Bytes(copy.Base, copy.Base + 40), Bytes(40, 0xFF)) << "no headers are copied";
  EXPECT_EQ(ValueOf(copy, u"X", kVendorA), Bytes{1});
  // On success the image of the new store is a scratch slot that belongs to the caller, who has to
  // release it through Base.
  ReleaseScratch(copy.Base);

  // A build that fails gives its image back.
  VariableStore failed{};
  UseScratchPool(1024);
  gStateBlock.ScratchSlotsTaken = 0x6;  // room for the store, none for the copy's name buffer
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES,
                CopyIntoNewMemoryStore(&source_, nullptr, nullptr, &failed, nullptr));
  // The store's image took the one free slot, bit 0. Back at 0x6, that bit is clear again and the
  // other two are untouched.
  EXPECT_EQ(gStateBlock.ScratchSlotsTaken, 0x6);
  gStateBlock.ScratchSlotsTaken = 0;
}

TEST_F(StoreCopyTest, CreateMemoryStore) {
  VariableStore store{};
  ASSERT_STATUS(EFI_SUCCESS, CreateMemoryStore(&store, 2048, 96, kMainStoreFlags));
  EXPECT_EQ(Bytes(store.Base, store.Base + 2048), Bytes(2048, 0xFF));
  EXPECT_EQ(store.FreeStart, store.Base + 96);
  // Already points at the place of entry 0, the last 16 bytes of the store, while GuidCount is
  // still 0. The first GUID can be written there without moving it.
  EXPECT_EQ(store.GuidTableTop, store.Base + 2048 - 16);
  EXPECT_EQ(store.GuidCount, 0);
  ReleaseScratch(store.Base);
  // One byte more than a slot holds is refused, as the image must fit into a single slot.
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, CreateMemoryStore(&store, kSlotSize + 1, 0, 0));
}

// ---------------------------------------------------------------------------

std::vector<int> gRan;
// Each predicate logs its own number, so a test sees which members ran and in what order, not just
// the final answer.
BOOLEAN No1(const CHAR16*, const EFI_GUID*) { gRan.push_back(1); return 0; }
BOOLEAN Yes2(const CHAR16*, const EFI_GUID*) { gRan.push_back(2); return 1; }
BOOLEAN Yes3(const CHAR16*, const EFI_GUID*) { gRan.push_back(3); return 1; }

TEST(MatchesAnyFilter, TrueAtTheFirstMemberThatKeeps) {
  const KeepPredicate list[] = {No1, Yes2, Yes3, nullptr};
  gRan.clear();
  EXPECT_TRUE(MatchesAnyFilter(list, u"X", &kVendorA));
  EXPECT_EQ(gRan, (std::vector<int>{1, 2}));
  const KeepPredicate none[] = {No1, nullptr};
  EXPECT_FALSE(MatchesAnyFilter(none, u"X", &kVendorA));
  const KeepPredicate empty[] = {nullptr};
  EXPECT_FALSE(MatchesAnyFilter(empty, u"X", &kVendorA));
  // A missing list keeps nothing, just like an empty one. CopyStoreVariables without a filter does
  // the opposite and copies unfiltered.
  EXPECT_FALSE(MatchesAnyFilter(nullptr, u"X", &kVendorA));
}

EFI_STATUS Ok(VariableGetter, VariableCopier) { gRan.push_back(1); return EFI_SUCCESS; }
EFI_STATUS Warns(VariableGetter, VariableCopier) { gRan.push_back(2); return EFI_WARN_STALE_DATA; }
EFI_STATUS Fails(VariableGetter, VariableCopier) { gRan.push_back(3); return EFI_ACCESS_DENIED; }
EFI_STATUS Never(VariableGetter, VariableCopier) { gRan.push_back(4); return EFI_SUCCESS; }

// The callbacks may be null here because none of the listed functions uses them. Never must not
// run, so 4 stays out of the log.
TEST(RunExtraCopies, StopsAtTheFirstFailure) {
  const ExtraCopy list[] = {Ok, Warns, Fails, Never, nullptr};
  gRan.clear();
  EXPECT_STATUS(EFI_ACCESS_DENIED, RunExtraCopies(list, nullptr, nullptr));
  EXPECT_EQ(gRan, (std::vector<int>{1, 2, 3})) << "a warning is no failure";
  const ExtraCopy empty[] = {nullptr};
  EXPECT_STATUS(EFI_SUCCESS, RunExtraCopies(empty, nullptr, nullptr));
  EXPECT_STATUS(EFI_SUCCESS, RunExtraCopies(nullptr, nullptr, nullptr));
}

}  // namespace
}  // namespace nvtest
