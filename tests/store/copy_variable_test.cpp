// CopyVariable: the present value of one variable into another store as one
// head record; and MatchVariableList, the name/GUID tables of the keep rules.
#include <gtest/gtest.h>

#include "store/copy_variable.h"
#include "store/variable_list_match.h"
#include "tests/support/memory_store_test.h"
#include "tests/support/recording_store_access.h"

namespace nvtest {
namespace {

// Copies variables between two in-memory stores and checks the record that arrives, then checks
// the name and GUID matching of MatchVariableList. SetUp fills the source with a chained, an
// inline-GUID, an authenticated and an empty variable and leaves the target blank behind a
// recording access object. After CopyVariable the tests read the target as raw record bytes
// through Copied or as a value through ValueOf. Copied looks at offset 0, so it fits only the
// first record of the target.
class CopyVariableTest : public MemoryStoreTest {
 protected:
  static constexpr std::uint8_t kPlain = kValid | kAsciiName | kRuntime;

  void SetUp() override {
    MemoryStoreTest::SetUp();
    StoreImageBuilder b(1024);
    b.Guid(0, kVendorA);
    // "Chain": head and two updates, the last one current.
    const std::size_t head = b.HeadRecord(kPlain, 0, u"Chain", {1});
    const std::size_t u1 = b.UpdateRecord(kValid, {2, 2});
    const std::size_t u2 = b.UpdateRecord(kValid, {3, 3, 3});
    // The links turn three records into one variable: the head leads to u1 and u1 to u2, whose {3,
    // 3, 3} is the present value.
    b.Link(head, u1).Link(u1, u2);
    b.InlineHeadRecord(kPlain, kVendorB, u"Inline", {4});
    // The head and its update carry different stamps, 7 and 8, and only the head's trailer is
    // given 0x20 and 0xD5, so the copy shows which record each part came from.
    const std::size_t auth =
        b.HeadRecord(kPlain | kAuthWrite | kExtTrailer, 0, u"Auth", {5}, AuthHeadTrailer(0x20, 7, 0xD5));
    b.Link(auth, b.UpdateRecord(kValid | kAuthWrite | kExtTrailer, {6}, AuthUpdateTrailer(8)));
    b.HeadRecord(kPlain, 0, u"Empty", {});
    source_image_ = b.Image();
    source_ = WritableStore(source_image_);
    target_image_ = Bytes(1024, 0xFF);
    // target_image_ must keep its storage from here on, since the recorder is given its base
    // address.
    target_ops_.SetBase(target_image_.data());
    target_ = WritableStore(target_image_, target_ops_.Ops());
  }

  // The single record of the target, at its start.
  NvarRecord* Copied() { return RecordAt(target_, 0); }

  Bytes source_image_, target_image_;
  VariableStore source_{}, target_{};
  RecordingStoreAccess target_ops_;
};

TEST_F(CopyVariableTest, AChainBecomesOneHeadRecordWithThePresentValue) {
  ASSERT_STATUS(EFI_SUCCESS, CopyVariable(u"Chain", &kVendorA, &source_, &target_));
  EXPECT_EQ(ValidRecordCount(target_), 1u);
  // Header 10, GUID index 1, name with its NUL 6 and value 3 make 20 bytes; the older values add
  // nothing.
  EXPECT_EQ(Copied()->Size, 10 + 1 + 6 + 3);
  EXPECT_EQ(Copied()->Flags, kPlain);
  UINT32 attributes = 0;
  EXPECT_EQ(ValueOf(target_, u"Chain", kVendorA, &attributes), (Bytes{3, 3, 3}));
  EXPECT_EQ(attributes, kNvBsRt);
  EXPECT_EQ(target_ops_.BitsSetViolations(), 0u);
}

TEST_F(CopyVariableTest, AnInlineGuidStaysInline) {
  ASSERT_STATUS(EFI_SUCCESS, CopyVariable(u"Inline", &kVendorB, &source_, &target_));
  EXPECT_NE(Copied()->Flags & NVAR_INLINE_GUID, 0);
  // The 16 GUID bytes follow the 10-byte header directly, in the place of the one-byte GUID index.
  EXPECT_EQ(std::memcmp(RecordBytes(Copied()) + 10, &kVendorB, 16), 0);
  EXPECT_EQ(target_.GuidCount, 0) << "no GUID table entry for an inline GUID";
  EXPECT_EQ(ValueOf(target_, u"Inline", kVendorB), Bytes{4});
}

TEST_F(CopyVariableTest, AnAuthenticatedCopyKeepsThePresentStampAndTheDigest) {
  ASSERT_STATUS(EFI_SUCCESS, CopyVariable(u"Auth", &kVendorA, &source_, &target_));
  StoreImageBuilder expected(128);
  // The expected record joins both source records: value 6 and stamp 8 come from the update, 0x20
  // and 0xD5 from the head.
  expected.HeadRecord(kPlain | kAuthWrite | kExtTrailer, 0, u"Auth", {6},
                      AuthHeadTrailer(0x20, 8, 0xD5));
  // Header, GUID index, name with its NUL, value and trailer make 60 bytes.
  const std::size_t size = 10 + 1 + 5 + 1 + 43;
  ASSERT_EQ(Copied()->Size, size);
  EXPECT_EQ(Bytes(RecordBytes(Copied()), RecordBytes(Copied()) + size),
            Bytes(expected.Image().begin(), expected.Image().begin() + size));
}

TEST_F(CopyVariableTest, AVariableTheTargetAlreadyHoldsIsLeftAlone) {
  for (const char16_t* name : {u"Chain", u"Empty"}) {
    SCOPED_TRACE(Narrow(name));
    ASSERT_STATUS(EFI_SUCCESS, PutVariable(target_, name, kVendorA, {9}));
    const Bytes before = target_image_;
    // Clearing the log after PutVariable leaves only what CopyVariable does, which must be nothing
    // at all.
    target_ops_.ClearLog();
    EXPECT_STATUS(EFI_ALREADY_STARTED, CopyVariable(name, &kVendorA, &source_, &target_));
    EXPECT_TRUE(target_ops_.Calls().empty()) << Describe(target_ops_.Calls());
    EXPECT_EQ(target_image_, before);
  }
}

// A variable whose value is empty is present all the same: copying it again
// must not add a second record of the same variable.
TEST_F(CopyVariableTest, AnEmptyValueInTheTargetCountsAsPresent) {
  ASSERT_STATUS(EFI_SUCCESS, CopyVariable(u"Empty", &kVendorA, &source_, &target_));
  ASSERT_EQ(ValueOf(target_, u"Empty", kVendorA), Bytes{});
  EXPECT_STATUS(EFI_ALREADY_STARTED, CopyVariable(u"Empty", &kVendorA, &source_, &target_));
  EXPECT_EQ(ValidRecordCount(target_), 1u);
}

TEST_F(CopyVariableTest, Failures) {
  EXPECT_STATUS(EFI_NOT_FOUND, CopyVariable(u"Missing", &kVendorA, &source_, &target_));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, CopyVariable(nullptr, &kVendorA, &source_, &target_));
  target_.Ops = nullptr;
  EXPECT_STATUS(EFI_UNSUPPORTED, CopyVariable(u"Chain", &kVendorA, &source_, &target_));
  target_.Ops = target_ops_.Ops();

  gStateBlock.ScratchSlotsTaken = 0x7;  // every slot taken
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, CopyVariable(u"Chain", &kVendorA, &source_, &target_));
  // Without this reset the next call would fail for want of a free slot and never depend on the
  // slot size.
  gStateBlock.ScratchSlotsTaken = 0;
  UseScratchPool(512);  // slots smaller than the source store
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, CopyVariable(u"Chain", &kVendorA, &source_, &target_));
  // This covers all the calls above: whatever made them fail, no valid record may be left behind.
  EXPECT_EQ(ValidRecordCount(target_), 0u);
}

// ---------------------------------------------------------------------------

TEST(MatchVariableList, NamesMatchExactlyAndAStarMatchesEveryNameOfItsGuid) {
  // The entry with a null name ends the table. Only the exact name * is a wildcard; ** is an
  // ordinary name, so under kVendorC it matches itself and X does not.
  const VariableListEntry table[] = {
      {u"*", kVendorA}, {u"Lang", kVendorB}, {u"**", kVendorC}, {nullptr, {}}};
  struct Case {
    const CHAR16* Name;
    const EFI_GUID* Guid;
    bool Match;
  };
  const EFI_GUID other = MakeGuid("00000000-0000-0000-0000-000000000001");
  // A star in the name asked for has no special meaning, so * finds nothing under kVendorB. An
  // empty name still matches a table star, while a null name or GUID gives no match.
  const Case cases[] = {
      {u"Anything", &kVendorA, true}, {u"", &kVendorA, true},     {u"Lang", &kVendorB, true},
      {u"Lan", &kVendorB, false},     {u"LangCodes", &kVendorB, false},
      {u"lang", &kVendorB, false},    {u"*", &kVendorB, false},  {u"**", &kVendorC, true},
      {u"X", &kVendorC, false},       {u"Lang", &other, false},  {nullptr, &kVendorA, false},
      {u"Lang", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << Narrow(NameOf(c.Name)) << " "
                                      << (c.Guid ? GuidText(*c.Guid) : "null"));
    EXPECT_EQ(MatchVariableList(table, c.Name, c.Guid), c.Match);
  }
  const VariableListEntry empty[] = {{nullptr, {}}};
  EXPECT_FALSE(MatchVariableList(empty, u"Lang", &kVendorB));
}

}  // namespace
}  // namespace nvtest
