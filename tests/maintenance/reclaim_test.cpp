// ReclaimForWrite on a memory store filled to the brim: when the second pass
// runs, what it keeps, and that a failed reclaim leaves the store as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "maintenance/nvram_hand_off.h"
#include "maintenance/reclaim.h"
#include "maintenance/store_list_build.h"
#include "maintenance/store_rewrite.h"
#include "store/delete_record.h"
#include "store/nvram_guids.h"
#include "store/variable_lookup.h"
#include "tests/support/memory_store_test.h"
#include "uefi/guids.h"

namespace nvtest {
namespace {

constexpr std::size_t kStoreSize = 8192;
const EFI_GUID kTls = MakeGuid("FD2340D0-3DAB-4349-A6C7-3B4F12B48EAE");

class ReclaimTest : public MemoryStoreTest {
 protected:
  void SetUp() override {
    MemoryStoreTest::SetUp();
    Prepare();
  }

  // An empty main store and, after it, a defaults store that backs "Setup".
  void Prepare() {
    ResetDriverState();
    UseScratchPool(kSlotSize);
    StoreImageBuilder defaults(256);
    defaults.Guid(0, kVendorC).HeadRecord(kValid | kAsciiName, 0, u"Setup", {0xD0});
    defaults_image_ = defaults.Image();
    image_ = Bytes(kStoreSize, 0xFF);
    store_ = Install(WritableStore(image_));
    gStateBlock.MainStore = store_;
    Install(DescribeStore(defaults_image_, kDefaultsStoreFlags, 0, Scan::kReadOnly));
  }

  // Everything but the filler, then the variable being reclaimed for (when
  // `oldSize` is in the store), then a filler that leaves no room.
  void Fill(const CHAR16* name, const EFI_GUID& guid, std::size_t oldSize, bool oldInStore) {
    ASSERT_STATUS(EFI_SUCCESS, PutVariable(*store_, u"BootOrder", EFI_GLOBAL_VARIABLE, {1, 0, 2, 0}));
    ASSERT_STATUS(EFI_SUCCESS, PutVariable(*store_, u"Boot0001", EFI_GLOBAL_VARIABLE, {0xB1}));
    ASSERT_STATUS(EFI_SUCCESS, PutVariable(*store_, u"Boot0002", EFI_GLOBAL_VARIABLE, {0xB2}));
    ASSERT_STATUS(EFI_SUCCESS, PutVariable(*store_, u"ConIn", EFI_GLOBAL_VARIABLE, {0xC1}));
    ASSERT_STATUS(EFI_SUCCESS, PutVariable(*store_, u"Setup", kVendorC, {0x5E}));
    ASSERT_STATUS(EFI_SUCCESS, PutVariable(*store_, u"Note", kVendorC, {0x40}));
    if (oldInStore) {
      ASSERT_STATUS(EFI_SUCCESS, PutVariable(*store_, name, guid, Pattern(oldSize, 1)));
    }
    FillUp();
  }

  // A filler that leaves no room.
  void FillUp() {
    const UINT8* limit = store_->GuidTableTop - 16 * store_->GuidCount - 10;
    const std::size_t room = static_cast<std::size_t>(limit - store_->FreeStart);
    ASSERT_GT(room, 18u);
    ASSERT_STATUS(EFI_SUCCESS, PutVariable(*store_, u"Filler", kVendorC, Pattern(room - 18, 2)));
    ASSERT_EQ(store_->FreeStart, limit) << "the store is full";
  }

  EFI_STATUS Reclaim(const CHAR16* name, const EFI_GUID& guid, const Bytes& value,
                     std::size_t existingSize, EFI_STATUS entry = EFI_OUT_OF_RESOURCES) {
    ReclaimRequest request{};
    request.Status = entry;
    request.Store = store_;
    request.WritableHead = FindVariableInStore(name, &guid, nullptr, store_);
    request.Name = name;
    request.Guid = &guid;
    request.Attributes = kNvBsRt;
    request.DataSize = value.size();
    request.Data = value.data();
    request.ExistingSize = existingSize;
    return ReclaimForWrite(request);
  }

  Bytes image_, defaults_image_;
  VariableStore* store_ = nullptr;
};

TEST_F(ReclaimTest, TheSecondPassRunsOnlyForSmallValuesSmallGrowthOrEssentialVariables) {
  struct Case {
    const char* What;
    const CHAR16* Name;
    const EFI_GUID* Guid;
    std::size_t OldSize;
    bool OldInStore;  // else the old value comes from a defaults store
    std::size_t NewSize;
    bool SecondPass;
  };
  const Case cases[] = {
      {"unlisted, 100 -> 2000", u"Blob", &kVendorC, 100, true, 2000, false},
      {"unlisted, 100 -> 900", u"Blob", &kVendorC, 100, true, 900, true},
      {"unlisted, new, 1023", u"Blob", &kVendorC, 0, false, 1023, true},
      {"unlisted, new, 1024", u"Blob", &kVendorC, 0, false, 1024, false},
      {"unlisted, grows by 400 to 1900", u"Blob", &kVendorC, 1500, true, 1900, true},
      {"unlisted, grows by 512 to 1512", u"Blob", &kVendorC, 1000, true, 1512, false},
      {"unlisted, shrinks 3000 -> 2000", u"Blob", &kVendorC, 3000, false, 2000, false},
      {"essential variable, 100 -> 2000", u"TlsCaCertificate", &kTls, 100, true, 2000, true},
      {"essential GUID, 100 -> 2000", u"Lang", &EFI_GLOBAL_VARIABLE, 100, true, 2000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Prepare();
    Fill(c.Name, *c.Guid, c.OldSize, c.OldInStore);
    const Bytes before = image_;
    const Bytes value = Pattern(c.NewSize, 3);
    const EFI_STATUS status = Reclaim(c.Name, *c.Guid, value, c.OldSize);
    if (!c.SecondPass) {
      EXPECT_STATUS(EFI_OUT_OF_RESOURCES, status);
      EXPECT_EQ(image_, before) << "the store is as it was, old record shown again";
      continue;
    }
    ASSERT_STATUS(EFI_SUCCESS, status);
    EXPECT_EQ(ValueOf(*store_, c.Name, *c.Guid), value);
    // Kept: essential variables and GUIDs, BootOrder and its options, what a
    // defaults store backs. Gone: the rest. The new value comes last.
    std::vector<VariableName> expected = {{u"BootOrder", EFI_GLOBAL_VARIABLE},
                                          {u"Boot0001", EFI_GLOBAL_VARIABLE},
                                          {u"Boot0002", EFI_GLOBAL_VARIABLE},
                                          {u"ConIn", EFI_GLOBAL_VARIABLE},
                                          {u"Setup", kVendorC},
                                          {c.Name, *c.Guid}};
    EXPECT_EQ(VariablesOf(*store_), expected);
    EXPECT_TRUE(IsReadyForAppend(store_));
  }
}

// The defaults stores as the driver has them, views into the main store:
// "MfgDefaults" ahead of it, "StdDefaults" behind it. Of the vendor's
// variables the second pass keeps exactly those an active head record of
// either store names, whatever its name encoding or GUID form.
TEST_F(ReclaimTest, TheSecondPassKeepsExactlyWhatTheDefaultsStoresHold) {
  ResetDriverState();
  UseScratchPool(kSlotSize);
  StoreImageBuilder standard(512);
  standard.Guid(0, kVendorC).Guid(1, kVendorB);
  standard.HeadRecord(kValid | kAsciiName, 0, u"Setup", {1});
  standard.Delete(standard.HeadRecord(kValid | kAsciiName, 0, u"Gone", {2}));
  standard.HeadRecord(kValid | kAsciiName, 1, u"Other", {3});  // under another GUID
  const std::size_t chained = standard.HeadRecord(kValid, 0, u"Chained", {4});
  standard.Link(chained, standard.UpdateRecord(kValid, {5}));
  StoreImageBuilder manufacturing(512);
  manufacturing.Guid(0, kVendorC);
  manufacturing.InlineHeadRecord(kValid, kVendorC, u"Board", {6});
  manufacturing.HeadRecord(kValid | kAsciiName, 0, u"note", {7});  // not "Note"

  image_ = Bytes(kStoreSize, 0xFF);
  VariableStore main = WritableStore(image_);
  ASSERT_STATUS(EFI_SUCCESS, PutVariable(main, u"StdDefaults", DefaultsVariableGuid, standard.Image()));
  ASSERT_STATUS(EFI_SUCCESS,
                PutVariable(main, u"MfgDefaults", DefaultsVariableGuid, manufacturing.Image()));
  gStateBlock.NvramModeFlags = NVRAM_MODE_MFG_DEFAULTS;
  BuildStoreList(&main);
  ASSERT_EQ(gStateBlock.StoreCount, 3u);
  store_ = gStateBlock.MainStore;
  const std::vector<VariableName> vendor = {{u"Setup", kVendorC},   {u"Gone", kVendorC},
                                            {u"Other", kVendorC},   {u"Chained", kVendorC},
                                            {u"Board", kVendorC},   {u"Note", kVendorC}};
  ASSERT_STATUS(EFI_SUCCESS, PutVariable(*store_, u"BootOrder", EFI_GLOBAL_VARIABLE, {1, 0}));
  ASSERT_STATUS(EFI_SUCCESS, PutVariable(*store_, u"Boot0001", EFI_GLOBAL_VARIABLE, {0xB1}));
  for (const VariableName& v : vendor) {
    ASSERT_STATUS(EFI_SUCCESS, PutVariable(*store_, v.Name.c_str(), v.Guid, {0x40}));
  }
  FillUp();

  const Bytes value = Pattern(900, 3);
  ASSERT_STATUS(EFI_SUCCESS, Reclaim(u"Blob", kVendorC, value, 0));
  const std::vector<VariableName> expected = {
      {u"StdDefaults", DefaultsVariableGuid}, {u"MfgDefaults", DefaultsVariableGuid},
      {u"BootOrder", EFI_GLOBAL_VARIABLE},    {u"Boot0001", EFI_GLOBAL_VARIABLE},
      {u"Setup", kVendorC},                   {u"Chained", kVendorC},
      {u"Board", kVendorC},                   {u"Blob", kVendorC}};
  EXPECT_EQ(VariablesOf(*store_), expected);
}

TEST_F(ReclaimTest, TheFirstPassKeepsEveryVariableAndDropsTheOldValue) {
  Fill(u"Blob", kVendorC, 600, true);
  // Make room for a first pass: delete the filler.
  ASSERT_STATUS(EFI_SUCCESS,
                DeleteRecord(FindVariableInStore(u"Filler", &kVendorC, nullptr, store_), store_));
  const Bytes value = Pattern(2000, 4);
  ASSERT_STATUS(EFI_SUCCESS, Reclaim(u"Blob", kVendorC, value, 600));
  EXPECT_EQ(ValueOf(*store_, u"Blob", kVendorC), value);
  EXPECT_EQ(ValueOf(*store_, u"Note", kVendorC), Bytes{0x40});
  EXPECT_FALSE(ValueOf(*store_, u"Filler", kVendorC).has_value());
  EXPECT_EQ(ValidRecordCount(*store_), 7u) << "one head record per variable";
  EXPECT_EQ(VariablesOf(*store_).back(), (VariableName{u"Blob", kVendorC}));
}

// With APPEND_WRITE the existing value, still in the image being compacted,
// is written ahead of the new bytes.
TEST_F(ReclaimTest, AnAppendedValueFollowsTheExistingOne) {
  Fill(u"Blob", kVendorC, 600, true);
  ASSERT_STATUS(EFI_SUCCESS,
                DeleteRecord(FindVariableInStore(u"Filler", &kVendorC, nullptr, store_), store_));
  UINTN nameSize = 0;
  NvarRecord* head = FindVariableInStore(u"Blob", &kVendorC, &nameSize, store_);
  UINTN existingSize = 0;
  const UINT8* existing = GetRecordData(head, nameSize, store_, &existingSize);
  const Bytes appended = Pattern(10, 5);
  ReclaimRequest request{};
  request.Status = EFI_OUT_OF_RESOURCES;
  request.Store = store_;
  request.WritableHead = head;
  request.Name = u"Blob";
  request.Guid = &kVendorC;
  request.Attributes = kNvBsRt | EFI_VARIABLE_APPEND_WRITE;
  request.DataSize = appended.size();
  request.Data = appended.data();
  request.ExistingData = existing;
  request.ExistingSize = existingSize;
  ASSERT_STATUS(EFI_SUCCESS, ReclaimForWrite(request));
  Bytes expected = Pattern(600, 1);
  expected.insert(expected.end(), appended.begin(), appended.end());
  EXPECT_EQ(ValueOf(*store_, u"Blob", kVendorC), expected);
}

// The status at entry stands unless it was a success; the hidden record is
// shown again whatever failed.
TEST_F(ReclaimTest, ABuildThatFailsKeepsTheEntryErrorAndTheStore) {
  struct Case {
    EFI_STATUS Entry;
    EFI_STATUS Result;
  };
  for (const Case c : {Case{EFI_SUCCESS, EFI_OUT_OF_RESOURCES},
                       Case{EFI_DEVICE_ERROR, EFI_DEVICE_ERROR}}) {
    SCOPED_TRACE(StatusText(c.Entry));
    Prepare();
    Fill(u"Blob", kVendorC, 100, true);
    const Bytes before = image_;
    gStateBlock.ScratchSlotsTaken = 0x6;  // the temporary store fits, its name buffer does not
    EXPECT_STATUS(c.Result, Reclaim(u"Blob", kVendorC, {1}, 100, c.Entry));
    gStateBlock.ScratchSlotsTaken = 0;
    EXPECT_EQ(image_, before);
  }
}

}  // namespace
}  // namespace nvtest
