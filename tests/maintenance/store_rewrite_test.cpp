// RewriteStore: the store ends up holding exactly what the source holds, or
// the rewrite is abandoned through EndRewrite and reported.
#include <gtest/gtest.h>

#include "maintenance/memory_store_access.h"
#include "maintenance/store_rewrite.h"
#include "tests/support/memory_store_test.h"

namespace nvtest {
namespace {

// MemoryStoreAccess whose rewrite slots can fail and are logged.
struct RewriteLog {
  EFI_STATUS BeginResult = EFI_SUCCESS;
  EFI_STATUS CommitResult = EFI_SUCCESS;  // EndRewrite with failed = FALSE
  std::vector<bool> EndRewrites;          // the failed argument of each call
};
RewriteLog gRewrite;

// A preset error returns before the real BeginRewrite is reached, so the image stays as it was.
EFI_STATUS LoggedBeginRewrite(const StoreAccessOps* ops, UINT8* image, UINT64 size) {
  if (EFI_ERROR(gRewrite.BeginResult)) return gRewrite.BeginResult;
  return MemoryStoreAccess.BeginRewrite(ops, image, size);
}
// CommitResult applies only when failed is FALSE. Abandoning reports success, so an error from
// RewriteStore must be the earlier one, not the answer to this call.
EFI_STATUS LoggedEndRewrite(const StoreAccessOps*, BOOLEAN failed, UINT8*) {
  gRewrite.EndRewrites.push_back(failed != 0);
  return failed ? EFI_SUCCESS : gRewrite.CommitResult;
}

class StoreRewriteTest : public MemoryStoreTest {
 protected:
  void SetUp() override {
    MemoryStoreTest::SetUp();
    Prepare();
  }

  // A store holding "Old" and "Both", a larger source holding "Both" and "New".
  void Prepare() {
    // Everything is rebuilt from here because the failure test calls Prepare again for each case
    // and needs the same start.
    ResetDriverState();
    UseScratchPool(kSlotSize);
    gRewrite = {};
    // A copy with two slots replaced; the others stay those of MemoryStoreAccess. It must be
    // complete before the store is built on it, since PutVariable below already uses the store.
    ops_ = MemoryStoreAccess;
    ops_.BeginRewrite = LoggedBeginRewrite;
    ops_.EndRewrite = LoggedEndRewrite;
    image_ = Bytes(1024, 0xFF);
    store_ = Install(WritableStore(image_, &ops_));
    gStateBlock.MainStore = store_;
    ASSERT_STATUS(EFI_SUCCESS, PutVariable(*store_, u"Old", kVendorA, {1}));
    ASSERT_STATUS(EFI_SUCCESS, PutVariable(*store_, u"Both", kVendorA, {2}));

    source_image_ = Bytes(2048, 0xFF);
    source_ = WritableStore(source_image_);
    ASSERT_STATUS(EFI_SUCCESS, PutVariable(source_, u"Both", kVendorA, {3}));
    ASSERT_STATUS(EFI_SUCCESS, PutVariable(source_, u"New", kVendorB, {4}));
    // Any value but 0 would do: a successful rewrite resets the index to 0, and a failed one must
    // leave the 5.
    gStateBlock.EnumStoreIndex = 5;
  }
  void TearDown() override {
    gRewrite = {};
    MemoryStoreTest::TearDown();
  }
  EFI_STATUS Rewrite() { return RewriteStore(store_, &source_, store_->Ops); }

  StoreAccessOps ops_{};
  Bytes image_, source_image_;
  VariableStore* store_ = nullptr;
  VariableStore source_{};
};

// "Old" is gone, "Both" has changed from 2 to 3 and "New" has arrived, so the store is replaced,
// not merged. EndRewrite runs once, with failed = FALSE.
TEST_F(StoreRewriteTest, TheStoreHoldsExactlyTheSource) {
  ASSERT_STATUS(EFI_SUCCESS, Rewrite());
  EXPECT_EQ(VariablesOf(*store_), (std::vector<VariableName>{{u"Both", kVendorA}, {u"New", kVendorB}}));
  EXPECT_EQ(ValueOf(*store_, u"Both", kVendorA), Bytes{3});
  EXPECT_EQ(store_->GuidCount, 2);
  EXPECT_EQ(gRewrite.EndRewrites, std::vector<bool>{false});
  EXPECT_EQ(gStateBlock.EnumStoreIndex, 0u);
}

TEST_F(StoreRewriteTest, FailuresLeaveTheEnumerationIndexAlone) {
  struct Case {
    const char* What;
    EFI_STATUS Begin;
    EFI_STATUS Commit;
    bool SourceTooBig;
    EFI_STATUS Result;
    std::vector<bool> EndRewrites;
  };
  // Without a successful BeginRewrite there is nothing to end, hence no EndRewrite. A failed copy
  // is abandoned with one TRUE call. A failed commit has made its FALSE call already and is then
  // abandoned by a second, TRUE one.
  const Case cases[] = {
      {"BeginRewrite fails", EFI_DEVICE_ERROR, EFI_SUCCESS, false, EFI_DEVICE_ERROR, {}},
      {"the copy fails", EFI_SUCCESS, EFI_SUCCESS, true, EFI_OUT_OF_RESOURCES, {true}},
      {"the commit fails", EFI_SUCCESS, EFI_VOLUME_FULL, false, EFI_VOLUME_FULL, {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Prepare();
    // Set after Prepare, which clears gRewrite.
    gRewrite.BeginResult = c.Begin;
    gRewrite.CommitResult = c.Commit;
    if (c.SourceTooBig) {
      // Fits the 2048-byte source but not the 1024-byte store: 990 bytes of data and two 16-byte
      // GUIDs make 1022, which leaves 2 bytes for the rest of all three records.
      ASSERT_STATUS(EFI_SUCCESS, PutVariable(source_, u"Big", kVendorA, Pattern(990, 1)));
    }
    const Bytes before = image_;
    EXPECT_STATUS(c.Result, Rewrite());
    EXPECT_EQ(gRewrite.EndRewrites, c.EndRewrites);
    EXPECT_EQ(gStateBlock.EnumStoreIndex, 5u);
    // The other two cases fail after BeginRewrite has gone through, so only here can the old image
    // be expected unchanged.
    if (c.Begin != EFI_SUCCESS) {
      EXPECT_EQ(image_, before) << "nothing done";
    }
  }
  EXPECT_STATUS(EFI_UNSUPPORTED, RewriteStore(store_, &source_, nullptr));
}

}  // namespace
}  // namespace nvtest
