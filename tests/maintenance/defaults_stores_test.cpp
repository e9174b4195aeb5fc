// The defaults stores: the order BuildStoreList gives them, the rebuild filter,
// a rebuild from the store's own defaults, and the views re-pointed after the
// main image changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maintenance/defaults_origins.h"
#include "maintenance/defaults_rebuild_filter.h"
#include "maintenance/keep_filters.h"
#include "maintenance/maintenance_state.h"
#include "maintenance/memory_store_access.h"
#include "maintenance/nvram_hand_off.h"
#include "maintenance/rebuild_from_defaults.h"
#include "maintenance/store_copy.h"
#include "maintenance/store_list_build.h"
#include "maintenance/store_rewrite.h"
#include "services/get_variable.h"
#include "store/delete_record.h"
#include "store/nvram_guids.h"
#include "store/variable_lookup.h"
#include "tests/support/memory_store_test.h"
#include "uefi/guids.h"

namespace nvtest {
namespace {

// Builds small defaults stores, nests them as values of StdDefaults and MfgDefaults inside a main
// store, and checks how lookups, rebuilds and rewrites treat them. BuildStoreList turns the main
// store and its nested images into the ordered list in gStateBlock, which GetVariable then
// searches. The mode flags must be set before that call, since they decide the order. The nested
// views point into the main image, so whenever that image is rewritten they have to be found
// again. The list and the origin names are global state shared by the tests.
constexpr UINT8 kDefaultsFlags = STORE_NON_VOLATILE | STORE_DEFAULTS | STORE_CHECK_EARLIER;

struct Variable {
  const char16_t* Name;
  EFI_GUID Guid;
  Bytes Value;
};

// A header-less store image holding `variables`, as a defaults variable carries it.
Bytes NestedImage(const std::vector<Variable>& variables, std::size_t size = 512) {
  // 0xFF is the erased state of flash, so the whole image begins as free space.
  Bytes image(size, 0xFF);
  VariableStore store = DescribeStore(image, kDefaultsFlags);
  // PutVariable needs write access through this temporary view; only the image bytes outlive the
  // function.
  store.Ops = &MemoryStoreAccess;
  for (const Variable& v : variables) EXPECT_STATUS(EFI_SUCCESS, PutVariable(store, v.Name, v.Guid, v.Value));
  return image;
}

// Searches the whole list from the last BuildStoreList, unlike ValueOf, which looks in one given
// store. Any error gives nullopt, including a value larger than the 256-byte buffer.
std::optional<Bytes> Read(const char16_t* name, const EFI_GUID& guid) {
  UINTN size = 256;
  Bytes value(size);
  // GetVariable takes non-const pointers, so it is handed copies of the name and GUID.
  EFI_GUID g = guid;
  std::u16string n = name;
  if (EFI_ERROR(GetVariable(n.data(), &g, nullptr, &size, value.data()))) return std::nullopt;
  // On success size holds the actual length, so the unused tail of the buffer is cut off.
  value.resize(size);
  return value;
}

class DefaultsStoresTest : public MemoryStoreTest {
 protected:
  void SetUp() override {
    MemoryStoreTest::SetUp();
    // The origin names are global and would otherwise carry over from another test; TearDown
    // clears them again.
    gMaintenance.Origins = {};
    image_.assign(kSlotSize, 0xFF);
    // main_ points into image_, so the buffer must have its final size before this and must not be
    // reallocated later.
    main_ = WritableStore(image_);
  }
  void TearDown() override {
    gMaintenance.Origins = {};
    MemoryStoreTest::TearDown();
  }

  // A failed assertion here leaves only this helper; the calling test records the failure and
  // carries on.
  void Put(const char16_t* name, const EFI_GUID& guid, const Bytes& value) {
    ASSERT_STATUS(EFI_SUCCESS, PutVariable(main_, name, guid, value));
  }
  // The values show which store answered: Timeout is 1 in StdDefaults and 0 in MfgDefaults, while
  // ConIn is only in StdDefaults.
  void PutDefaults() {
    Put(u"StdDefaults", DefaultsVariableGuid,
        NestedImage({{u"Timeout", kVendorC, {1}}, {u"ConIn", EFI_GLOBAL_VARIABLE, {0xD0}}}));
    Put(u"MfgDefaults", DefaultsVariableGuid, NestedImage({{u"Timeout", kVendorC, {0}}}));
  }

  // The list as (origin name, or "main", with the flags of the entry).
  static std::vector<std::string> ListShape() {
    std::vector<std::string> shape;
    for (UINT32 i = 0; i < gStateBlock.StoreCount; ++i) {
      const VariableStore& entry = gStateBlock.StoreList[i];
      // The main store is recognised by its address within the list. An entry with neither that
      // address nor an origin name stays "?", so it fails the comparison.
      std::string name = &entry == gStateBlock.MainStore ? "main" : "?";
      // Origins.Name runs parallel to StoreList, and the first letter is enough to tell the two
      // images apart.
      if (gMaintenance.Origins.Name[i] != nullptr) {
        name = gMaintenance.Origins.Name[i][0] == u'S' ? "Std" : "Mfg";
      }
      // The star marks a main store whose records must be checked against earlier stores in the
      // list.
      if ((entry.Flags & STORE_CHECK_EARLIER) != 0 && name == "main") name += "*";
      shape.push_back(name);
    }
    return shape;
  }

  Bytes image_;
  VariableStore main_{};
};

// Expected uses the notation of ListShape, in search order.
struct OrderCase {
  const char* Name;
  UINT32 Mode;
  bool WithMfg;
  std::vector<std::string> Expected;
};

class StoreListOrder : public DefaultsStoresTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(StoreListOrder, FollowsTheModeBits) {
  const OrderCase& c = GetParam();
  Put(u"StdDefaults", DefaultsVariableGuid, NestedImage({{u"Timeout", kVendorC, {1}}}));
  if (c.WithMfg) Put(u"MfgDefaults", DefaultsVariableGuid, NestedImage({{u"Timeout", kVendorC, {0}}}));
  gStateBlock.NvramModeFlags = c.Mode;
  // A non-zero start shows that building the list resets the enumeration position, which would be
  // meaningless in a new list.
  gStateBlock.EnumStoreIndex = 3;
  BuildStoreList(&main_);
  EXPECT_EQ(ListShape(), c.Expected);
  EXPECT_EQ(gStateBlock.EnumStoreIndex, 0u);
  // The list entry for the main store refers to the same bytes and not to a copy.
  EXPECT_EQ(gStateBlock.MainStore->Base, image_.data());
  for (UINT32 i = 0; i < gStateBlock.StoreCount; ++i) {
    if (gMaintenance.Origins.Name[i] != nullptr) {
      EXPECT_EQ(gStateBlock.StoreList[i].Flags, kDefaultsFlags);
      // Defaults views carry no access operations, so the list offers no way to write through
      // them.
      EXPECT_EQ(gStateBlock.StoreList[i].Ops, nullptr);
    }
  }
}

// MfgDefaults is listed only when its mode bit is set, even if the variable exists. The star
// follows the mode bits and not the presence of a store ahead: the last case has "main*" in first
// place.
INSTANTIATE_TEST_SUITE_P(
    Modes, StoreListOrder,
    ::testing::Values(OrderCase{"Neither", 0, true, {"main", "Std"}},
                      OrderCase{"Manufacturing", NVRAM_MODE_MFG_DEFAULTS, true, {"Mfg", "main*", "Std"}},
                      OrderCase{"DefaultsFirst", NVRAM_MODE_DEFAULTS_FIRST, true, {"Std", "main*"}},
                      OrderCase{"Both", NVRAM_MODE_MFG_DEFAULTS | NVRAM_MODE_DEFAULTS_FIRST, true,
                                {"Mfg", "Std", "main*"}},
                      OrderCase{"ManufacturingWithoutMfgDefaults", NVRAM_MODE_MFG_DEFAULTS, false,
                                {"main*", "Std"}}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST_F(DefaultsStoresTest, OverridesAndFallbacksReadInListOrder) {
  PutDefaults();
  Put(u"Timeout", kVendorC, {5});
  // With no mode bits the order is main, Std: Timeout is found in the main store as 5, and ConIn
  // falls through to StdDefaults.
  gStateBlock.NvramModeFlags = 0;
  BuildStoreList(&main_);
  EXPECT_EQ(Read(u"Timeout", kVendorC), Bytes{5}) << "a default behind the main store only fills gaps";
  EXPECT_EQ(Read(u"ConIn", EFI_GLOBAL_VARIABLE), Bytes{0xD0});

  gStateBlock.NvramModeFlags = NVRAM_MODE_MFG_DEFAULTS;
  // The stored variables are unchanged; only the new order makes Timeout read as 0.
  BuildStoreList(&main_);
  EXPECT_EQ(Read(u"Timeout", kVendorC), Bytes{0}) << "MfgDefaults ahead of the main store overrides it";
}

TEST_F(DefaultsStoresTest, ImageNamesAreExactlyTheTwoUnderTheirGuid) {
  struct Case {
    const char16_t* Name;
    EFI_GUID Guid;
    bool Expected;
  };
  // One name is a character too long and one a character too short, so a prefix match in either
  // direction would fail.
  const Case cases[] = {
      {u"StdDefaults", DefaultsVariableGuid, true},  {u"MfgDefaults", DefaultsVariableGuid, true},
      {u"StdDefaults", kVendorC, false},             {u"StdDefaultsX", DefaultsVariableGuid, false},
      {u"StdDefault", DefaultsVariableGuid, false},  {u"", DefaultsVariableGuid, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDefaultsImageName(c.Name, &c.Guid), c.Expected) << std::u16string(c.Name).size();
  }
}

TEST_F(DefaultsStoresTest, RebuildFilterKeepsWhatHasNoDefaultAndTheEssentials) {
  Bytes defaults = NestedImage({{u"Timeout", kVendorC, {1}}, {u"ConIn", EFI_GLOBAL_VARIABLE, {2}}});
  const VariableStore standard = DescribeStore(defaults, kDefaultsFlags);
  struct Case {
    const char16_t* Name;
    EFI_GUID Guid;
    const VariableStore* Defaults;
    UINT8 Mode;
    bool Kept;
  };
  // Going from mode 3 to 2 loses Custom but keeps ConIn, so the bit of value 1 covers variables
  // without a default and the bit of value 2 the essential ones. Without a defaults store Timeout
  // counts as having no default.
  const Case cases[] = {
      {u"StdDefaults", DefaultsVariableGuid, &standard, 3, false},  // copied before the filter runs
      {u"Custom", kVendorC, &standard, 3, true},                    // no default
      {u"Timeout", kVendorC, &standard, 3, false},                  // a default, not essential
      {u"ConIn", EFI_GLOBAL_VARIABLE, &standard, 3, true},          // a default, essential
      {u"Timeout", kVendorC, nullptr, 3, true},                     // no defaults store at all
      {u"Custom", kVendorC, &standard, 2, false},                   // only the essentials
      {u"ConIn", EFI_GLOBAL_VARIABLE, &standard, 2, true},
      {u"Custom", kVendorC, &standard, 0, false},
  };
  for (const Case& c : cases) {
    const DefaultsRebuildContext context{c.Defaults, c.Mode};
    // The name is narrowed character by character for the message, which works because these names
    // are plain ASCII.
    EXPECT_EQ(DefaultsRebuildFilter(&context, c.Name, &c.Guid) != 0, c.Kept)
        << std::string(c.Name, c.Name + std::u16string(c.Name).size()) << " mode " << int{c.Mode};
  }
  const EFI_GUID guid = kVendorC;
  EXPECT_TRUE(DefaultsRebuildFilter(nullptr, u"Timeout", &guid)) << "no context keeps everything";
}

TEST_F(DefaultsStoresTest, RebuildFromTheStoreDropsWhatItsDefaultsSupply) {
  Put(u"Timeout", kVendorC, {9});     // has a default, not essential: dropped
  Put(u"Custom", kVendorC, {7});      // no default: kept
  // The images are written after Timeout and Custom, so finding them first later proves that the
  // rebuild moved them.
  PutDefaults();
  Put(u"ConIn", EFI_GLOBAL_VARIABLE, {0xC1});  // has a default, essential: kept
  Put(u"BootOrder", EFI_GLOBAL_VARIABLE, {1, 0});
  Put(u"Boot0001", EFI_GLOBAL_VARIABLE, {0xB1});
  Put(u"Custom", kVendorC, {8});      // an update record: the rebuild compacts it

  ASSERT_STATUS(EFI_SUCCESS, RebuildFromDefaults(&main_, false, DEFAULTS_REBUILD_MODE));
  // The rebuild moves the nested images, so the list is built again before anything is read
  // through it.
  BuildStoreList(&main_);
  const std::vector<VariableName> inMain = VariablesOf(*gStateBlock.MainStore);
  // Fatal, because the next two checks index the first two entries.
  ASSERT_GE(inMain.size(), 2u);
  EXPECT_EQ(inMain[0], (VariableName{u"StdDefaults", DefaultsVariableGuid})) << "the images come first";
  EXPECT_EQ(inMain[1], (VariableName{u"MfgDefaults", DefaultsVariableGuid}));
  // Looks in the main store alone: together with the read below it shows that 9 is gone, not
  // merely hidden behind a default.
  EXPECT_EQ(ValueOf(*gStateBlock.MainStore, u"Timeout", kVendorC), std::nullopt);
  EXPECT_EQ(Read(u"Timeout", kVendorC), Bytes{1}) << "now read from the standard defaults";
  EXPECT_EQ(Read(u"Custom", kVendorC), Bytes{8});
  EXPECT_EQ(Read(u"ConIn", EFI_GLOBAL_VARIABLE), Bytes{0xC1});
  EXPECT_EQ(Read(u"BootOrder", EFI_GLOBAL_VARIABLE), (Bytes{1, 0}));
  EXPECT_EQ(Read(u"Boot0001", EFI_GLOBAL_VARIABLE), Bytes{0xB1});
}

TEST_F(DefaultsStoresTest, RebuildOfAStoreWithoutOpsChangesNothing) {
  Put(u"Timeout", kVendorC, {9});
  PutDefaults();
  const Bytes before = image_;
  // Without operations the store cannot be written, and the rebuild must refuse before touching a
  // byte.
  main_.Ops = nullptr;
  EXPECT_STATUS(EFI_UNSUPPORTED, RebuildFromDefaults(&main_, false, DEFAULTS_REBUILD_MODE));
  EXPECT_EQ(image_, before);
}

TEST_F(DefaultsStoresTest, ViewsFollowTheMainImageAcrossARewrite) {
  Put(u"Scratch", kVendorC, Bytes(64, 0x11));
  PutDefaults();
  gStateBlock.NvramModeFlags = NVRAM_MODE_MFG_DEFAULTS;
  BuildStoreList(&main_);
  // In this mode the order is Mfg, main, Std, so index 2 is the StdDefaults view.
  const UINT8* stdBefore = gStateBlock.StoreList[2].Base;

  // Deleting the variable in front of the images moves them in the compacted image.
  ASSERT_STATUS(EFI_SUCCESS, DeleteRecord(FindVariableInStore(u"Scratch", &kVendorC, nullptr,
                                                              gStateBlock.MainStore),
                                          gStateBlock.MainStore));
  // The copy leaves the deleted Scratch record out, which shifts the images towards the start.
  VariableStore compacted{};
  ASSERT_STATUS(EFI_SUCCESS, CopyIntoNewMemoryStore(gStateBlock.MainStore, nullptr, nullptr,
                                                    &compacted, nullptr));
  // The test makes no re-pointing call of its own here, so the checks below depend on RewriteStore
  // updating the views.
  ASSERT_STATUS(EFI_SUCCESS, RewriteStore(gStateBlock.MainStore, &compacted, &MemoryStoreAccess));
  // Released only after the rewrite, which reads its new contents from this buffer.
  ReleaseScratch(compacted.Base);
  EXPECT_NE(gStateBlock.StoreList[2].Base, stdBefore);
  EXPECT_EQ(Read(u"Timeout", kVendorC), Bytes{0}) << "MfgDefaults, re-pointed";
  EXPECT_EQ(Read(u"ConIn", EFI_GLOBAL_VARIABLE), Bytes{0xD0}) << "StdDefaults, re-pointed";

  // A defaults variable that is gone leaves an empty view in its place.
  ASSERT_STATUS(EFI_SUCCESS, DeleteRecord(FindVariableInStore(u"StdDefaults", &DefaultsVariableGuid,
                                                              nullptr, gStateBlock.MainStore),
                                          gStateBlock.MainStore));
  // No rewrite follows this deletion, so the views are refreshed by hand.
  RepointDefaultsStores();
  // The entry stays with size 0 instead of being removed, so the positions of the others and the
  // parallel origin names still match.
  EXPECT_EQ(gStateBlock.StoreCount, 3u);
  EXPECT_EQ(gStateBlock.StoreList[2].Size, 0u);
  // StdDefaults was the only store with ConIn, so an empty view must yield no value rather than
  // old bytes.
  EXPECT_EQ(Read(u"ConIn", EFI_GLOBAL_VARIABLE), std::nullopt);
}

}  // namespace
}  // namespace nvtest
