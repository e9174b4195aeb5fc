// SMRAM allocation as the driver reaches it: PlatformAllocatePool/FreePool and
// PlatformAllocatePages/FreePages through the SMST of an emulated platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "host/smm/smm_platform.h"
#include "platform/platform_services.h"

namespace {

using host::SmmPlatform;
using host::SmmPlatformOptions;

// The largest size or address there is, used to push size rounding and range arithmetic to their
// limits.
constexpr UINTN kMax = std::numeric_limits<UINTN>::max();

// Alignment checks and comparisons with the allocator's numeric addresses need the pointer as an
// integer.
UINTN Addr(const void* p) { return reinterpret_cast<UINTN>(p); }

// A small region lets a test fill SMRAM completely, and a known size lets it ask for the whole
// region back at the end.
SmmPlatformOptions WithSmram(UINTN size) {
  SmmPlatformOptions options;
  options.SmramSize = size;
  return options;
}

TEST(SmramPool, DriverPoolLandsInSmramAlignedAccountedAndNotZeroed) {
  SmmPlatform platform;
  host::SmramAllocator& smram = platform.Smram();
  void* buffer = nullptr;
  ASSERT_EQ(PlatformAllocatePool(100, &buffer), EFI_SUCCESS);
  EXPECT_TRUE(smram.Contains(buffer, 100));
  EXPECT_EQ(Addr(buffer) % 16, 0u);
  EXPECT_EQ(smram.LiveAllocationCount(), 1u);
  // The accounting uses the 100 bytes requested, not a size rounded up for the 16-byte alignment.
  EXPECT_EQ(smram.Usage().PoolBytes, 100u);
  EXPECT_EQ(smram.BytesInUse(), 100u);
  // SMRAM is not cleared for the caller: a driver that needs zeroes must write them.
  EXPECT_EQ(static_cast<UINT8*>(buffer)[0], host::kFreshFill);

  PlatformFreePool(buffer);
  EXPECT_EQ(smram.LiveAllocationCount(), 0u);
  EXPECT_EQ(smram.BytesInUse(), 0u);
  // The counters are running totals, so freeing does not lower them as it does the usage figures.
  EXPECT_EQ(smram.Counters().PoolAllocations, 1u);
  EXPECT_EQ(smram.Counters().PoolFrees, 1u);
}

TEST(SmramPages, DriverPagesArePageAlignedRoundedUpAndFreedWithTheSameSize) {
  SmmPlatform platform;
  host::SmramAllocator& smram = platform.Smram();
  void* image = nullptr;
  // The driver's helper takes bytes and rounds up to whole pages: 5000 bytes become two pages of
  // 4096, or 8192 bytes.
  ASSERT_EQ(PlatformAllocatePages(5000, &image), EFI_SUCCESS);
  EXPECT_EQ(Addr(image) % EFI_PAGE_SIZE, 0u);
  EXPECT_TRUE(smram.Contains(image, 2 * EFI_PAGE_SIZE));
  EXPECT_EQ(smram.Usage().LivePageRanges, 1u);
  EXPECT_EQ(smram.Usage().PageBytes, 2 * EFI_PAGE_SIZE);

  // The size has to be the one given at allocation, since the page count is worked out from it
  // again: 5000 gives the same two pages.
  PlatformFreePages(image, 5000);
  EXPECT_EQ(smram.LiveAllocationCount(), 0u);
  EXPECT_EQ(smram.Counters().PageFrees, 1u);
}

TEST(SmramPages, PartOfAPageRangeCanBeFreedAndTheRestStays) {
  SmmPlatform platform;
  host::SmramAllocator& smram = platform.Smram();
  EFI_PHYSICAL_ADDRESS base = 0;
  // Unlike the driver's helper, the SMST service counts in pages, so this is one range of pages 0
  // to 3.
  ASSERT_EQ(platform.Smst().SmmAllocatePages(AllocateAnyPages, EfiRuntimeServicesData, 4, &base),
            EFI_SUCCESS);
  // Frees pages 1 and 2. Pages 0 and 3 no longer touch, so the single range becomes two ranges of
  // one page each.
  ASSERT_EQ(platform.Smst().SmmFreePages(base + EFI_PAGE_SIZE, 2), EFI_SUCCESS);
  EXPECT_EQ(smram.Usage().LivePageRanges, 2u);
  EXPECT_EQ(smram.Usage().PageBytes, 2 * EFI_PAGE_SIZE);
  // The freed middle is gone; the two ends are still allocated.
  EXPECT_EQ(platform.Smst().SmmFreePages(base + EFI_PAGE_SIZE, 1), EFI_NOT_FOUND);
  EXPECT_EQ(platform.Smst().SmmFreePages(base, 1), EFI_SUCCESS);
  EXPECT_EQ(platform.Smst().SmmFreePages(base + 3 * EFI_PAGE_SIZE, 1), EFI_SUCCESS);
  EXPECT_EQ(smram.LiveAllocationCount(), 0u);
}

TEST(SmramPages, AllocateAddressAndMaxAddressHonourTheirAddress) {
  SmmPlatform platform;
  EFI_SMM_SYSTEM_TABLE2& smst = platform.Smst();
  const UINTN base = platform.Smram().Base();
  EFI_PHYSICAL_ADDRESS at = base + 8 * EFI_PAGE_SIZE;
  // Takes exactly pages 8 and 9 counted from the base of SMRAM.
  ASSERT_EQ(smst.SmmAllocatePages(AllocateAddress, EfiRuntimeServicesData, 2, &at), EFI_SUCCESS);
  EXPECT_EQ(at, base + 8 * EFI_PAGE_SIZE);
  // Page 9 is the second page of that range, so a request for a fixed address fails even when it
  // overlaps only the tail of an allocation.
  EFI_PHYSICAL_ADDRESS again = base + 9 * EFI_PAGE_SIZE;
  EXPECT_EQ(smst.SmmAllocatePages(AllocateAddress, EfiRuntimeServicesData, 1, &again),
            EFI_NOT_FOUND);
  EFI_PHYSICAL_ADDRESS outside = base - EFI_PAGE_SIZE;
  EXPECT_EQ(smst.SmmAllocatePages(AllocateAddress, EfiRuntimeServicesData, 1, &outside),
            EFI_NOT_FOUND);

  // The limit is the last byte the range may use, not the first one beyond it. Base plus four
  // pages minus one is the end of page 3, so four pages just fit at the base.
  EFI_PHYSICAL_ADDRESS below = base + 4 * EFI_PAGE_SIZE - 1;
  ASSERT_EQ(smst.SmmAllocatePages(AllocateMaxAddress, EfiRuntimeServicesData, 4, &below),
            EFI_SUCCESS);
  EXPECT_EQ(below, base);
  // Pages 0 to 3 are taken and nothing else lies below the limit, although SMRAM has free pages
  // higher up. A limit that cannot be met reports EFI_OUT_OF_RESOURCES, where a taken fixed
  // address reports EFI_NOT_FOUND.
  EFI_PHYSICAL_ADDRESS tooLow = base + 4 * EFI_PAGE_SIZE - 1;
  EXPECT_EQ(smst.SmmAllocatePages(AllocateMaxAddress, EfiRuntimeServicesData, 1, &tooLow),
            EFI_OUT_OF_RESOURCES);
}

// Calls a caller may get wrong, each with the status the SMM core answers.
TEST(SmramArguments, RefusedCallsChangeNothing) {
  SmmPlatform platform;
  EFI_SMM_SYSTEM_TABLE2& smst = platform.Smst();
  void* pool = nullptr;
  // 64 bytes leave room for the free at pool + 16 below: an aligned address inside the block that
  // is not its start.
  ASSERT_EQ(smst.SmmAllocatePool(EfiRuntimeServicesData, 64, &pool), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS pages = 0;
  ASSERT_EQ(smst.SmmAllocatePages(AllocateAnyPages, EfiRuntimeServicesData, 2, &pages),
            EFI_SUCCESS);
  // Taken once the two valid allocations are live, so the comparison at the end covers only the
  // refused calls.
  const host::SmramUsage before = platform.Smram().Usage();
  UINT8 hostByte = 0;
  void* out = nullptr;
  EFI_PHYSICAL_ADDRESS outPages = 0;

  struct Case {
    const char* what;
    EFI_STATUS status;
    EFI_STATUS expected;
  };
  // All calls run in order while the array is initialised; the loop afterwards only compares
  // statuses. Pool and page memory must be freed by their own service. SmmFreePool answers
  // EFI_INVALID_PARAMETER for the page range, and SmmFreePages answers EFI_NOT_FOUND for the page
  // holding the pool block, whose address is masked down so that the alignment check is not what
  // refuses it. Freeing three pages of a two-page range fails as a whole.
  const Case cases[] = {
      {"pool of boot-services type", smst.SmmAllocatePool(EfiBootServicesData, 8, &out),
       EFI_INVALID_PARAMETER},
      {"pool of a type past the last", smst.SmmAllocatePool(EfiMaxMemoryType, 8, &out),
       EFI_INVALID_PARAMETER},
      {"pool without an output", smst.SmmAllocatePool(EfiRuntimeServicesData, 8, nullptr),
       EFI_INVALID_PARAMETER},
      {"pool larger than SMRAM", smst.SmmAllocatePool(EfiRuntimeServicesData, kMax, &out),
       EFI_OUT_OF_RESOURCES},
      {"free of null", smst.SmmFreePool(nullptr), EFI_INVALID_PARAMETER},
      {"free of host memory", smst.SmmFreePool(&hostByte), EFI_INVALID_PARAMETER},
      {"free inside a pool block", smst.SmmFreePool(static_cast<UINT8*>(pool) + 16),
       EFI_INVALID_PARAMETER},
      {"pool free of a page range", smst.SmmFreePool(reinterpret_cast<void*>(pages)),
       EFI_INVALID_PARAMETER},
      {"pages of an unknown allocation type",
       smst.SmmAllocatePages(MaxAllocateType, EfiRuntimeServicesData, 1, &outPages),
       EFI_INVALID_PARAMETER},
      {"pages of loader type", smst.SmmAllocatePages(AllocateAnyPages, EfiLoaderData, 1, &outPages),
       EFI_INVALID_PARAMETER},
      {"zero pages", smst.SmmAllocatePages(AllocateAnyPages, EfiRuntimeServicesData, 0, &outPages),
       EFI_INVALID_PARAMETER},
      {"pages without an output",
       smst.SmmAllocatePages(AllocateAnyPages, EfiRuntimeServicesData, 1, nullptr),
       EFI_INVALID_PARAMETER},
      {"more pages than SMRAM has",
       smst.SmmAllocatePages(AllocateAnyPages, EfiRuntimeServicesData, kMax, &outPages),
       EFI_OUT_OF_RESOURCES},
      {"page free not page-aligned", smst.SmmFreePages(pages + 1, 1), EFI_INVALID_PARAMETER},
      {"page free of zero pages", smst.SmmFreePages(pages, 0), EFI_INVALID_PARAMETER},
      {"page free past the allocation", smst.SmmFreePages(pages, 3), EFI_NOT_FOUND},
      {"page free of never-allocated SMRAM",
       smst.SmmFreePages(platform.Smram().Base() + platform.Smram().Size() - EFI_PAGE_SIZE, 1),
       EFI_NOT_FOUND},
      {"page free of a pool block", smst.SmmFreePages(Addr(pool) & ~(EFI_PAGE_SIZE - 1), 1),
       EFI_NOT_FOUND},
      {"page free outside SMRAM", smst.SmmFreePages(EFI_PAGE_SIZE, 1), EFI_NOT_FOUND},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;

  const host::SmramUsage after = platform.Smram().Usage();
  EXPECT_EQ(after.LivePools, before.LivePools);
  EXPECT_EQ(after.LivePageRanges, before.LivePageRanges);
  EXPECT_EQ(after.ReservedBytes, before.ReservedBytes);
  // The block must still be valid after the wrong frees above. Once it is really freed, its
  // address is no longer accepted.
  EXPECT_EQ(smst.SmmFreePool(pool), EFI_SUCCESS);
  EXPECT_EQ(smst.SmmFreePool(pool), EFI_INVALID_PARAMETER) << "double free";
}

TEST(SmramExhaustion, PagesRunOutAndComeBackWhenFreed) {
  // Sixteen pages of SMRAM must yield sixteen single-page allocations, so the allocator may not
  // keep bookkeeping for page ranges inside the region.
  SmmPlatform platform(WithSmram(16 * EFI_PAGE_SIZE));
  std::vector<void*> pages;
  void* page = nullptr;
  while (PlatformAllocatePages(EFI_PAGE_SIZE, &page) == EFI_SUCCESS) pages.push_back(page);
  EXPECT_EQ(pages.size(), 16u);
  // One byte still needs a whole page, and none is left.
  EXPECT_EQ(PlatformAllocatePages(1, &page), EFI_OUT_OF_RESOURCES);
  // A size within a page of the top rounds to zero pages, which is refused too.
  EXPECT_EQ(PlatformAllocatePages(kMax, &page), EFI_OUT_OF_RESOURCES);
  EXPECT_GE(platform.Smram().Counters().FailedAllocations, 1u);

  PlatformFreePages(pages[5], EFI_PAGE_SIZE);
  ASSERT_EQ(PlatformAllocatePages(EFI_PAGE_SIZE, &page), EFI_SUCCESS);
  // The freed page is the only hole in a full region, so the new allocation has to land exactly
  // there.
  EXPECT_EQ(page, pages[5]);
}

TEST(SmramExhaustion, FreedPoolBlocksMergeBackIntoOneRange) {
  SmmPlatform platform(WithSmram(64 * 1024));
  std::vector<void*> blocks;
  void* block = nullptr;
  while (PlatformAllocatePool(1000, &block) == EFI_SUCCESS) blocks.push_back(block);
  EXPECT_EQ(PlatformAllocatePool(1000, &block), EFI_OUT_OF_RESOURCES);
  // Guards against a loop that stopped early and left little to merge. 65536 bytes hold at most 65
  // blocks of 1000, fewer with the space the allocator adds to each.
  ASSERT_GT(blocks.size(), 40u);
  // Freed in an order that leaves holes on both sides of most blocks.
  for (std::size_t i = 0; i < blocks.size(); i += 2) PlatformFreePool(blocks[i]);
  // Each of these blocks now lies between freed neighbours, so its free has to join with the range
  // before it as well as the one after it.
  for (std::size_t i = 1; i < blocks.size(); i += 2) PlatformFreePool(blocks[i]);
  EXPECT_EQ(platform.Smram().LiveAllocationCount(), 0u);
  void* whole = nullptr;
  // Succeeds only if all sixteen pages form one free range again; with any block left unmerged the
  // total would be free but not contiguous.
  EXPECT_EQ(PlatformAllocatePages(64 * 1024, &whole), EFI_SUCCESS);
}

TEST(SmramFaultInjection, TheNthAllocationFailsOnceOrFromThenOn) {
  enum class Kind { Pool, Pages };
  struct Case {
    Kind kind;
    bool andAllAfter;
    // The index is the allocation number minus one, so the false at index 2 is the third
    // allocation.
    std::vector<bool> expectedSuccess;  // for allocations 1..n after the injection
  };
  const Case cases[] = {
      {Kind::Pool, false, {true, true, false, true, true}},
      {Kind::Pool, true, {true, true, false, false, false}},
      {Kind::Pages, false, {true, true, false, true, true}},
      {Kind::Pages, true, {true, true, false, false, false}},
  };
  for (const Case& c : cases) {
    // A new platform for each case starts the counters at zero and leaves no fault armed by the
    // case before.
    SmmPlatform platform;
    host::SmramAllocator& smram = platform.Smram();
    // An allocation of the other kind before and between never counts.
    void* other = nullptr;
    if (c.kind == Kind::Pool) {
      // The count starts at this call. If the page allocation that follows counted too, the
      // failure would come at the second pool allocation instead of the third.
      smram.FailPoolAllocation(3, c.andAllAfter);
      ASSERT_EQ(PlatformAllocatePages(1, &other), EFI_SUCCESS);
    } else {
      smram.FailPageAllocation(3, c.andAllAfter);
      ASSERT_EQ(PlatformAllocatePool(1, &other), EFI_SUCCESS);
    }
    std::vector<bool> success;
    for (std::size_t i = 0; i < c.expectedSuccess.size(); ++i) {
      void* buffer = nullptr;
      EFI_STATUS status = c.kind == Kind::Pool ? PlatformAllocatePool(32, &buffer)
                                               : PlatformAllocatePages(32, &buffer);
      if (EFI_ERROR(status)) {
        // An injected failure looks to the driver just like SMRAM running out.
        EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
      } else {
        EXPECT_TRUE(smram.Contains(buffer, 32));
      }
      success.push_back(!EFI_ERROR(status));
    }
    EXPECT_EQ(success, c.expectedSuccess)
        << (c.kind == Kind::Pool ? "pool" : "pages") << (c.andAllAfter ? ", from then on" : "");
    // One failure for the single fault, three when the third of five allocations and those after
    // it fail.
    const std::size_t failures = static_cast<std::size_t>(
        std::count(c.expectedSuccess.begin(), c.expectedSuccess.end(), false));
    EXPECT_EQ(smram.Counters().InjectedFailures, failures);

    // Without this the cases that fail from then on would go on refusing allocations of their
    // kind. Both kinds are tried afterwards.
    smram.ClearInjectedFailures();
    void* after = nullptr;
    EXPECT_EQ(PlatformAllocatePool(8, &after), EFI_SUCCESS);
    EXPECT_EQ(PlatformAllocatePages(8, &after), EFI_SUCCESS);
  }
}

TEST(SmramGuards, OverrunsOfPoolBuffersAreFound) {
  SmmPlatform platform;
  host::SmramAllocator& smram = platform.Smram();
  void* clean = nullptr;
  void* overrun = nullptr;
  void* underrun = nullptr;
  ASSERT_EQ(PlatformAllocatePool(24, &clean), EFI_SUCCESS);
  // With 13 bytes the end of the buffer is not on an alignment boundary, so the guard has to begin
  // right after the requested size for index 13 to be noticed.
  ASSERT_EQ(PlatformAllocatePool(13, &overrun), EFI_SUCCESS);
  ASSERT_EQ(PlatformAllocatePool(40, &underrun), EFI_SUCCESS);
  static_cast<UINT8*>(clean)[23] = 0;                      // last byte of its own: fine
  // The exclusive-or changes the byte whatever it holds, while storing a fixed value might match
  // the guard and go unnoticed.
  static_cast<UINT8*>(overrun)[13] ^= 0xFF;                // one byte past the end
  *(static_cast<UINT8*>(underrun) - 8) ^= 0xFF;            // inside the header

  // Checks the live blocks without freeing them. The intact block is missing from the result, and
  // the damaged ones come in the order they were allocated here.
  std::vector<host::PoolDamage> live = smram.CheckPoolGuards();
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0].Address, Addr(overrun));
  EXPECT_TRUE(live[0].Tail);
  EXPECT_FALSE(live[0].Header);
  EXPECT_EQ(live[1].Address, Addr(underrun));
  EXPECT_TRUE(live[1].Header);

  // The underrun block is left allocated, so only the overrun one can be reported at free. A count
  // of one also shows that freeing the intact block adds no entry.
  PlatformFreePool(clean);
  PlatformFreePool(overrun);
  EXPECT_EQ(smram.DamageFoundAtFree().size(), 1u);
  EXPECT_EQ(smram.DamageFoundAtFree()[0].Address, Addr(overrun));
}

TEST(SmramProperties, MixedAllocationsNeverOverlapAndAllComeBack) {
  SmmPlatform platform(WithSmram(1 << 20));
  host::SmramAllocator& smram = platform.Smram();
  // Keeps the requested size and the kind because PlatformFreePages needs the original size and
  // each kind has its own free function.
  struct Taken {
    UINT8* start;
    UINTN size;
    bool pages;
  };
  // The fixed seed makes every run take the same steps, so a failure can be repeated.
  std::mt19937 random(12345);
  std::vector<Taken> taken;
  for (int step = 0; step < 2000; ++step) {
    // About one step in three frees something, so allocations outnumber frees and the region fills
    // while holes keep opening in it.
    const bool release = !taken.empty() && random() % 3 == 0;
    if (release) {
      std::size_t index = random() % taken.size();
      // Copied before the erase, which moves the later elements down and would leave a reference
      // pointing at another entry.
      Taken t = taken[index];
      taken.erase(taken.begin() + static_cast<std::ptrdiff_t>(index));
      if (t.pages) PlatformFreePages(t.start, t.size);
      else PlatformFreePool(t.start);
      continue;
    }
    const bool pages = random() % 4 == 0;
    // Page requests run from 1 to 12288 bytes, which is one to three pages. Pool requests run from
    // 0 to 599, so empty ones occur as well.
    const UINTN size = pages ? 1 + random() % (3 * EFI_PAGE_SIZE) : random() % 600;
    void* buffer = nullptr;
    EFI_STATUS status = pages ? PlatformAllocatePages(size, &buffer) : PlatformAllocatePool(size, &buffer);
    // A refused request is not an error here, since the region may be full or too fragmented; the
    // step is simply skipped.
    if (EFI_ERROR(status)) continue;
    ASSERT_TRUE(smram.Contains(buffer, size));
    // Writing every requested byte turns an overlap with a neighbour's guard into damage that
    // CheckPoolGuards can find later.
    std::fill_n(static_cast<UINT8*>(buffer), size, UINT8{0x5A});
    taken.push_back({static_cast<UINT8*>(buffer), size, pages});
  }
  // Once sorted by address, comparing each block with the one before it is enough to rule out any
  // overlap.
  std::sort(taken.begin(), taken.end(), [](const Taken& a, const Taken& b) { return a.start < b.start; });
  for (std::size_t i = 1; i < taken.size(); ++i) {
    // Equality is allowed because one block may end exactly where the next begins.
    ASSERT_LE(Addr(taken[i - 1].start) + taken[i - 1].size, Addr(taken[i].start));
  }
  EXPECT_EQ(smram.LiveAllocationCount(), taken.size());
  EXPECT_TRUE(smram.CheckPoolGuards().empty());
  for (const Taken& t : taken) {
    if (t.pages) PlatformFreePages(t.start, t.size);
    else PlatformFreePool(t.start);
  }
  EXPECT_EQ(smram.LiveAllocationCount(), 0u);
  EXPECT_TRUE(smram.DamageFoundAtFree().empty());
  void* whole = nullptr;
  // The full 1 MiB in one request shows that after 2000 mixed steps no allocation was lost and all
  // free ranges merged.
  EXPECT_EQ(PlatformAllocatePages(1 << 20, &whole), EFI_SUCCESS);
}

// Placement of a buffer relative to SMRAM, as the communication buffer check asks.
TEST(SmramPlacement, InsideOverlappingOutsideAndWrapping) {
  SmmPlatform platform(WithSmram(1 << 20));
  const host::SmramAllocator& smram = platform.Smram();
  const UINTN base = smram.Base();
  // The end is exclusive: the last byte of SMRAM is at end - 1.
  const UINTN end = base + smram.Size();
  struct Case {
    const char* what;
    UINTN address;
    UINTN size;
    bool inside;
    bool overlaps;
    bool wraps;
  };
  // A range wraps when its last byte lies beyond the highest address. Address 1 with size kMax
  // ends exactly at kMax and does not wrap; address 2 does. From kMax - 15, sixteen bytes reach
  // the top and the rest continue at zero: size base + 17 leaves base + 1 bytes, which touch the
  // first byte of SMRAM, while base + 16 leaves base bytes and stops just below it. An empty range
  // counts as inside from base up to and including end, but never overlaps.
  const Case cases[] = {
      {"all of SMRAM", base, smram.Size(), true, true, false},
      {"first byte", base, 1, true, true, false},
      {"last byte", end - 1, 1, true, true, false},
      {"byte below", base - 1, 1, false, false, false},
      {"byte above", end, 1, false, false, false},
      {"across the bottom", base - 1, 2, false, true, false},
      {"across the top", end - 1, 2, false, true, false},
      {"around all of SMRAM", base - 1, smram.Size() + 2, false, true, false},
      {"everything below", 0, base, false, false, false},
      {"from zero to the first byte", 0, base + 1, false, true, false},
      {"empty at the bottom", base, 0, true, false, false},
      {"empty at the top", end, 0, true, false, false},
      {"empty above", end + 1, 0, false, false, false},
      {"up to the last address", 1, kMax, false, true, false},
      {"one past the last address", 2, kMax, false, true, true},
      {"wraps below SMRAM", kMax, 2, false, false, true},
      {"wraps onto SMRAM", kMax - 15, base + 17, false, true, true},
      {"wraps just short of SMRAM", kMax - 15, base + 16, false, false, true},
  };
  // The three answers are checked separately because none follows from another: a range may
  // overlap without being inside, and may wrap with or without touching SMRAM.
  for (const Case& c : cases) {
    EXPECT_EQ(smram.Contains(c.address, c.size), c.inside) << c.what;
    EXPECT_EQ(smram.Overlaps(c.address, c.size), c.overlaps) << c.what;
    EXPECT_EQ(host::SmramAllocator::Wraps(c.address, c.size), c.wraps) << c.what;
  }
}

}  // namespace
