// Every stored value must stay copyable as one head record: SetVariable
// refuses an update or append whose value an update record could hold but a
// head record (header, GUID, name, value) could not, and a store that already
// holds such a value (written before the refusal existed) still compacts,
// keeping the variable readable.
#include <gtest/gtest.h>

#include "services/query_variable_info.h"
#include "store/nvram_guids.h"
#include "tests/services/support/write_machine.h"
#include "tests/support/image_builder.h"

namespace nvtest {
namespace {

// Both stores larger than the largest record, so that only the record limit counts.
class HeadRecordLimitTest : public WriteMachineTest {
 protected:
  HeadRecordLimitTest()
      : WriteMachineTest(WriteMachineOptions{.MainSize = 0x20000, .VolatileSize = 0x20000}) {}

  VariableStore& StoreFor(UINT32 attributes) {
    return (attributes & kNv) != 0 ? Main() : Volatile();
  }

  static EFI_STATUS QueryLargest(UINT32 attributes) {
    UINT64 maximum = 0, remaining = 0, largest = 0;
    return QueryVariableInfo(attributes, &maximum, &remaining, &largest);
  }

  // Updates of 30000 bytes until the store has been compacted more than once.
  static void Churn(UINT32 attributes) {
    for (std::uint8_t round = 0; round < 8; ++round) {
      ASSERT_STATUS(EFI_SUCCESS, Set(u"Churn", kOwnGuid, attributes, Fill(30000, round)))
          << "round " << int{round};
    }
  }
};

// "A" stored one byte per character: a head record holds header 10, GUID
// index 1 and name 2 besides the value; an update record only its header.
constexpr std::size_t kLargestHeadValue = NVAR_MAX_SIZE - 10 - 1 - 2;
constexpr std::size_t kLargestUpdateValue = NVAR_MAX_SIZE - 10;

struct RefusalCase {
  const char* Name;
  UINT32 Attributes;   // of both writes
  std::size_t First;   // size of the value written first
  UINT32 Second;       // extra attributes of the second write
  std::size_t Size;    // its size
  bool Refused;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.Name; }

const RefusalCase kRefusalCases[] = {
    {"UpdateJustTooLargeForAHeadRecord", kNvBsRt, 1, 0, kLargestHeadValue + 1, true},
    {"UpdateAsLargeAsAnUpdateRecordCanBe", kNvBsRt, 1, 0, kLargestUpdateValue, true},
    {"UpdateAtTheHeadRecordLimit", kNvBsRt, 1, 0, kLargestHeadValue, false},
    {"AppendWhoseWholeValueIsTooLarge", kNvBsRt, 60000, kAppend, kLargestHeadValue - 59999, true},
    {"AppendUpToTheHeadRecordLimit", kNvBsRt, 60000, kAppend, kLargestHeadValue - 60000, false},
    {"VolatileUpdateJustTooLarge", kBsRt, 1, 0, kLargestHeadValue + 1, true},
    {"VolatileAppendTooLarge", kBsRt, 60000, kAppend, kLargestHeadValue - 59999, true},
    {"VolatileUpdateAtTheLimit", kBsRt, 1, 0, kLargestHeadValue, false},
};

class HeadRecordRefusalTest : public HeadRecordLimitTest,
                              public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(HeadRecordRefusalTest, TheStoreStaysCompactable) {
  const RefusalCase& c = GetParam();
  ASSERT_STATUS(EFI_SUCCESS, Set(u"A", kOwnGuid, c.Attributes, Fill(c.First, 1)));
  const std::size_t before = FreeOffset(StoreFor(c.Attributes));
  const EFI_STATUS status = Set(u"A", kOwnGuid, c.Attributes | c.Second, Fill(c.Size, 2));
  if (c.Refused) {
    EXPECT_STATUS(EFI_OUT_OF_RESOURCES, status);
    EXPECT_EQ(Get(u"A", kOwnGuid), Fill(c.First, 1));
    EXPECT_EQ(FreeOffset(StoreFor(c.Attributes)), before) << "nothing is written";
  } else {
    EXPECT_STATUS(EFI_SUCCESS, status);
  }
  // Whatever the store holds now can be copied: it can be measured and reclaimed.
  EXPECT_STATUS(EFI_SUCCESS, QueryLargest(c.Attributes));
  ASSERT_NO_FATAL_FAILURE(Churn(c.Attributes));
  EXPECT_STATUS(EFI_SUCCESS, QueryLargest(c.Attributes));
}

INSTANTIATE_TEST_SUITE_P(Cases, HeadRecordRefusalTest, ::testing::ValuesIn(kRefusalCases),
                         CaseName<RefusalCase>);

// A value too large for a head record, as an update record of "A" linked from
// its head record; plain or authenticated.
struct OversizedCase {
  const char* Name;
  bool Volatile;
  bool Authenticated;
  std::size_t Size;
};

void PrintTo(const OversizedCase& c, std::ostream* os) { *os << c.Name; }

const OversizedCase kOversizedCases[] = {
    {"MainStore", false, false, kLargestUpdateValue},
    {"MainStoreAuthenticated", false, true, NVAR_MAX_SIZE - 10 - 11},
    {"VolatileStore", true, false, kLargestHeadValue + 1},
};

class OversizedRecordTest : public HeadRecordLimitTest,
                            public ::testing::WithParamInterface<OversizedCase> {
 protected:
  static constexpr std::uint64_t kStamp = 0x1122334455667788;

  UINT32 Attributes() const {
    const OversizedCase& c = GetParam();
    return (c.Volatile ? kBsRt : kNvBsRt) | (c.Authenticated ? 0x20u : 0u);
  }

  // Lays the store down: on flash (then boots on it) or in the volatile image.
  void Build() {
    const OversizedCase& c = GetParam();
    VariableStore& store = c.Volatile ? Volatile() : Main();
    const std::size_t headerSize = store.HeaderSize;
    StoreImageBuilder b(store.Size, headerSize);
    if (!c.Volatile) {
      const Bytes volume = MakeVolumeImage(store.Size, NvramFileGuid);
      std::copy_n(volume.begin(), headerSize, b.Image().begin());
    }
    b.Guid(0, kOwnGuid);
    const std::uint8_t auth = c.Authenticated ? kAuthWrite | kExtTrailer : 0;
    const std::uint8_t flags = kValid | kRuntime | kAsciiName | auth;
    const std::size_t head =
        b.HeadRecord(flags, 0, u"A", {7},
                     c.Authenticated ? AuthHeadTrailer(0x20, kStamp, 0x5D) : Bytes{});
    const std::size_t update = b.UpdateRecord(
        kValid | auth, Fill(c.Size, 3), c.Authenticated ? AuthUpdateTrailer(kStamp) : Bytes{});
    b.Link(head, update);
    if (c.Volatile) {
      std::copy(b.Image().begin(), b.Image().end(), store.Base);
      InitStoreNavigation(&store);
      FinishStoreScan(&store);
      NameCacheRebuild();  // as start-up does after adopting a volatile image
      return;
    }
    Flash().OverwriteFromOutside(machine_.PrimaryRegion(), b.Image());
    Flash().OverwriteFromOutside(machine_.BackupRegion(), Bytes(store.Size, 0xFF));
    ASSERT_NO_FATAL_FAILURE(Reboot());
  }

  void ExpectReadable() {
    UINT32 attributes = 0;
    EXPECT_EQ(Get(u"A", kOwnGuid, &attributes), Fill(GetParam().Size, 3));
    EXPECT_EQ(attributes, Attributes());
  }
};

TEST_P(OversizedRecordTest, TheStoreStillCompactsAndTheVariableStaysReadable) {
  ASSERT_NO_FATAL_FAILURE(Build());
  ASSERT_NO_FATAL_FAILURE(ExpectReadable());
  const UINT32 storeAttributes = Attributes() & (kNv | kBs | kRt);
  EXPECT_STATUS(EFI_SUCCESS, QueryLargest(storeAttributes));
  ASSERT_NO_FATAL_FAILURE(Churn(storeAttributes));
  ASSERT_NO_FATAL_FAILURE(ExpectReadable());
  EXPECT_STATUS(EFI_SUCCESS, QueryLargest(storeAttributes));
  if (!GetParam().Volatile) {
    ASSERT_NO_FATAL_FAILURE(Reboot());
    ASSERT_NO_FATAL_FAILURE(ExpectReadable());
  }
  if (GetParam().Authenticated) return;  // a delete would need a signed request
  EXPECT_STATUS(EFI_SUCCESS, Set(u"A", kOwnGuid, 0, {}));
  EXPECT_EQ(Get(u"A", kOwnGuid), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Cases, OversizedRecordTest, ::testing::ValuesIn(kOversizedCases),
                         CaseName<OversizedCase>);

}  // namespace
}  // namespace nvtest
