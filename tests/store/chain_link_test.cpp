// Where the link of a chain may lead: on only into a valid record of the same
// variable, below FreeStart. Stores as power cuts, worn parts and outside
// writers leave them, laid down byte by byte: a link into another variable's
// head record, and a link at FreeStart that the next record written would
// answer.
#include <gtest/gtest.h>

#include "store/nvar_record.h"
#include "store/record_read.h"
#include "store/torn_link.h"
#include "store/write_head_record.h"
#include "tests/support/memory_store_test.h"

namespace nvtest {
namespace {

constexpr UINTN kChainNameSize = 6;  // "Chain", 8-bit
const Bytes kHeadValue = {0x10};
const Bytes kUpdateValue = {0x20, 0x21};

// The chain's present value, read from its head record.
Bytes ChainValue(Bytes& image, std::size_t head, const VariableStore& store) {
  Bytes value(0x10000);
  UINTN size = value.size();
  if (ReadRecordData(RecordAt(image, head), kChainNameSize, nullptr, &size, value.data(),
                     &store) != EFI_SUCCESS) {
    return {};
  }
  value.resize(size);
  return value;
}

struct TargetCase {
  const char* What;
  std::size_t (*Lay)(StoreImageBuilder&);  // appends the record the link names
  bool Continues;
};

const Bytes kTargetValue = {0x30, 0x31, 0x32};

const TargetCase kTargets[] = {
    {"an update record", [](StoreImageBuilder& b) { return b.UpdateRecord(kValid, kTargetValue); },
     true},
    {"the head record of another variable",
     [](StoreImageBuilder& b) { return b.HeadRecord(kValid | kAsciiName, 0, u"Other", kTargetValue); },
     false},
    {"a deleted head record of another variable",
     [](StoreImageBuilder& b) {
       const std::size_t at = b.HeadRecord(kValid | kAsciiName, 0, u"Other", kTargetValue);
       b.Delete(at);
       return at;
     },
     false},
    {"a head record of the same name under another GUID",
     [](StoreImageBuilder& b) { return b.HeadRecord(kValid | kAsciiName, 1, u"Chain", kTargetValue); },
     false},
    {"a head record of a longer name",
     [](StoreImageBuilder& b) { return b.HeadRecord(kValid | kAsciiName, 0, u"Chains", kTargetValue); },
     false},
    {"a head record of the same variable",
     [](StoreImageBuilder& b) { return b.HeadRecord(kValid | kAsciiName, 0, u"Chain", kTargetValue); },
     true},
    // Another variable, as the store counts them (its data would start
    // elsewhere than the head record's name size says).
    {"a head record of the same name stored as UCS-2",
     [](StoreImageBuilder& b) { return b.HeadRecord(kValid, 0, u"Chain", kTargetValue); }, false},
};

// "Chain": head, update A, then the record of the case, linked from A.
TEST(ChainLink, AChainContinuesOnlyIntoARecordOfTheSameVariable) {
  for (const TargetCase& c : kTargets) {
    SCOPED_TRACE(c.What);
    StoreImageBuilder b(512);
    b.Guid(0, kVendorA).Guid(1, kVendorB);
    const std::size_t head = b.HeadRecord(kValid | kAsciiName, 0, u"Chain", kHeadValue);
    const std::size_t a = b.UpdateRecord(kValid, kUpdateValue);
    const std::size_t target = c.Lay(b);
    b.Link(head, a).Link(a, target);
    VariableStore store = DescribeStore(b.Image(), kMainStoreFlags);

    NvarRecord* const expected = RecordAt(b.Image(), c.Continues ? target : a);
    EXPECT_EQ(NextChainRecord(RecordAt(b.Image(), head), RecordAt(b.Image(), a), &store),
              c.Continues ? expected : nullptr);
    EXPECT_EQ(FindCurrentRecord(RecordAt(b.Image(), head), &store), expected);
    EXPECT_EQ(ChainValue(b.Image(), head, store), c.Continues ? kTargetValue : kUpdateValue);
    // Resumed at A, the walk knows whose chain it is in.
    EXPECT_EQ(FindCurrentRecordFrom(RecordAt(b.Image(), head), RecordAt(b.Image(), a), &store),
              expected);
  }
}

TEST(ChainLink, FromAnUpdateRecordAloneNoHeadRecordContinuesTheChain) {
  // An update record names no variable: nothing to hold a head record to.
  StoreImageBuilder b(512);
  b.Guid(0, kVendorA);
  const std::size_t head = b.HeadRecord(kValid | kAsciiName, 0, u"Chain", kHeadValue);
  const std::size_t a = b.UpdateRecord(kValid, kUpdateValue);
  const std::size_t same = b.HeadRecord(kValid | kAsciiName, 0, u"Chain", kTargetValue);
  b.Link(head, a).Link(a, same);
  VariableStore store = DescribeStore(b.Image(), kMainStoreFlags);
  EXPECT_EQ(FindCurrentRecord(RecordAt(b.Image(), a), &store), RecordAt(b.Image(), a));
  EXPECT_EQ(FindCurrentRecord(RecordAt(b.Image(), head), &store), RecordAt(b.Image(), same));
}

// The current record of "Chain" links to the offset right after it: FreeStart,
// where nothing valid lies yet.
class LinkAtFreeStartTest : public MemoryStoreTest {
 protected:
  void SetUp() override {
    MemoryStoreTest::SetUp();
    StoreImageBuilder b(4096);
    b.Guid(0, kVendorA);
    head_ = b.HeadRecord(kValid | kAsciiName, 0, u"Chain", kHeadValue);
    a_ = b.UpdateRecord(kValid, kUpdateValue);
    b.Link(head_, a_).Link(a_, b.Cursor());
    image_ = b.Image();
    store_ = WritableStore(image_);
    ASSERT_EQ(store_.FreeStart, image_.data() + b.Cursor());
  }

  Bytes image_;
  VariableStore store_{};
  std::size_t head_ = 0, a_ = 0;
};

TEST_F(LinkAtFreeStartTest, ARecordOfAnotherVariableWrittenThereDoesNotJoinTheChain) {
  EXPECT_EQ(FindCurrentRecord(RecordAt(image_, head_), &store_), RecordAt(image_, a_));
  // Another variable's head record lands where the link points.
  const Bytes other(300, 0x5A);
  ASSERT_STATUS(EFI_SUCCESS, WriteHeadRecord(u"Other", &kVendorA, kNvBsRt, other.size(),
                                             other.data(), &store_, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(FindCurrentRecord(RecordAt(image_, head_), &store_), RecordAt(image_, a_));
  EXPECT_EQ(ChainValue(image_, head_, store_), kUpdateValue);
}

TEST_F(LinkAtFreeStartTest, CountsAsTornForTheRepairThatComesBeforeAnyAppend) {
  // An update record of any variable written there would continue the chain,
  // since nothing in it names a variable: no record may be appended first.
  EXPECT_TRUE(HasLinkAtOrPastFreeStart(&store_));
}

TEST(ChainLink, ATornLinkIsALinkToFreeStartOrBeyond) {
  StoreImageBuilder b(1024);
  b.Guid(0, kVendorA);
  const std::size_t first = b.HeadRecord(kValid | kAsciiName, 0, u"First", {1});
  const std::size_t second = b.HeadRecord(kValid | kAsciiName, 0, u"Second", {2, 2, 2, 2});
  const std::size_t freeStart = b.Cursor();
  struct Case {
    const char* What;
    std::size_t Target;
    bool Torn;
  };
  const Case cases[] = {
      {"a valid record", second, false},
      {"inside the last record", freeStart - 1, false},
      {"FreeStart", freeStart, true},
      {"one byte past FreeStart", freeStart + 1, true},
      {"far past the image", first + 0xFFFFFE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    StoreImageBuilder linked = b;
    linked.Link(first, c.Target);
    VariableStore store = DescribeStore(linked.Image(), kMainStoreFlags);
    ASSERT_EQ(store.FreeStart, linked.Image().data() + freeStart);
    EXPECT_EQ(HasLinkAtOrPastFreeStart(&store), c.Torn);
  }
  VariableStore unlinked = DescribeStore(b.Image(), kMainStoreFlags);
  EXPECT_FALSE(HasLinkAtOrPastFreeStart(&unlinked));
}

}  // namespace
}  // namespace nvtest
