// The certificate arena: sizes in 128-byte units, first-fit reuse, running
// out, reset (which leaves the whole area zero whatever a check left in it),
// and an arena that start-up could not give memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/boot/booted_machine.h"
#include "tests/secureboot/der_builder.h"
#include "tests/secureboot/parser_fixture.h"

namespace {

using CertArenaTest = certtest::ArenaTest;

bool AllZero(const void* block, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST_F(CertArenaTest, BlocksAreWholeUnitsCarvedUpwardFromTheStart) {
  auto* first = static_cast<std::uint8_t*>(ArenaAllocate(1));
  auto* second = static_cast<std::uint8_t*>(ArenaAllocate(129));
  auto* third = static_cast<std::uint8_t*>(ArenaAllocate(128));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, AreaStart());
  EXPECT_EQ(second, first + 128);
  EXPECT_EQ(third, second + 256);
  EXPECT_TRUE(AllZero(second, 256));
}

TEST_F(CertArenaTest, RequestsOfNothingOrAboveTheUnitLimitAreRefused) {
  EXPECT_EQ(ArenaAllocate(0), nullptr);
  EXPECT_EQ(ArenaAllocate(32641), nullptr);
  EXPECT_EQ(ArenaAllocate(~UINTN{0}), nullptr);
  void* largest = ArenaAllocate(32640);
  EXPECT_EQ(largest, AreaStart());
}

TEST_F(CertArenaTest, AFreedBlockIsZeroedAndGivenToTheFirstRequestItFits) {
  void* small = ArenaAllocate(100);
  auto* three = static_cast<std::uint8_t*>(ArenaAllocate(3 * 128));
  void* after = ArenaAllocate(10);
  ASSERT_NE(after, nullptr);
  std::fill(three, three + 3 * 128, 0xA5);
  ArenaFree(three);
  EXPECT_TRUE(AllZero(three, 3 * 128));
  EXPECT_EQ(ArenaAllocate(200), three);
  // Blocks are never split: the reused block is in use as a whole.
  EXPECT_EQ(ArenaAllocate(100), static_cast<std::uint8_t*>(after) + 128);
  (void)small;
}

TEST_F(CertArenaTest, FreeingAnUnknownPointerOrTwiceChangesNothing) {
  auto* block = static_cast<std::uint8_t*>(ArenaAllocate(128));
  auto* next = static_cast<std::uint8_t*>(ArenaAllocate(128));
  next[0] = 7;
  ArenaFree(block + 1);
  ArenaFree(nullptr);
  ArenaFree(block);
  ArenaFree(block);
  EXPECT_EQ(next[0], 7);
  EXPECT_EQ(ArenaAllocate(128), block);
  EXPECT_EQ(ArenaAllocate(128), next + 128);
}

TEST_F(CertArenaTest, BlocksStopShortOfTheDescriptorsAndAResetEmptiesTheArena) {
  std::vector<std::uint8_t*> blocks;
  for (std::uint8_t* block; (block = static_cast<std::uint8_t*>(ArenaAllocate(128))) != nullptr;) {
    blocks.push_back(block);
  }
  // n blocks of 128 bytes below n descriptors of 16 bytes.
  EXPECT_EQ(blocks.size(), CERT_ARENA_SIZE / (128 + 16));
  for (std::uint8_t* block : blocks) std::fill(block, block + 128, 0xEE);
  // The descriptors were not touched by the blocks' bytes.
  ArenaFree(blocks.front());
  EXPECT_EQ(ArenaAllocate(1), blocks.front());

  ArenaReset();
  // All but the empty descriptor in the highest slot, which points at the start.
  EXPECT_TRUE(AllZero(AreaStart(), CERT_ARENA_SIZE - sizeof(CertArenaDescriptor)));
  // Two blocks of 255 units leave 208 bytes below the next descriptor, room
  // for one unit, and after it 64 bytes: none.
  EXPECT_EQ(ArenaAllocate(32640), AreaStart());
  EXPECT_EQ(ArenaAllocate(32640), AreaStart() + 32640);
  EXPECT_EQ(ArenaAllocate(128), AreaStart() + 2 * 32640);
  EXPECT_EQ(ArenaAllocate(1), nullptr);
}

// Whether the area is as a reset leaves it: zero but for the empty
// descriptor in the highest slot, which points at the area's start.
::testing::AssertionResult ResetLeftOnlyTheEmptyDescriptor(const std::uint8_t* area) {
  const std::size_t descriptorAt = CERT_ARENA_SIZE - sizeof(CertArenaDescriptor);
  for (std::size_t i = 0; i < descriptorAt; ++i) {
    if (area[i] != 0) return ::testing::AssertionFailure() << "byte " << i << " is " << int{area[i]};
  }
  CertArenaDescriptor empty{};
  empty.Block = reinterpret_cast<std::uintptr_t>(area);
  if (std::memcmp(area + descriptorAt, &empty, sizeof(empty)) != 0) {
    return ::testing::AssertionFailure() << "the highest descriptor is not the empty one";
  }
  return ::testing::AssertionSuccess();
}

// A name of `count` common names, each `length` bytes long: every one takes
// a string of length + 1 bytes from the arena.
dertest::Bytes LongNames(int count, std::size_t length) {
  dertest::Bytes rdns;
  for (int i = 0; i < count; ++i) {
    const dertest::Bytes rdn = dertest::Rdn(dertest::kCommonNameOid,
                                            dertest::Utf8(std::string(length, static_cast<char>('a' + i % 26))));
    rdns.insert(rdns.end(), rdn.begin(), rdn.end());
  }
  return dertest::Tlv(0x30, rdns);
}

// Twenty attributes of 1,400 bytes in each name: 40 strings of 11 units,
// about as much as the arena holds besides the record.
dertest::Bytes LargestCertificate(std::size_t subjectLength = 1400) {
  dertest::CertificateParts parts;
  parts.Issuer = LongNames(20, 1400);
  parts.Subject = LongNames(20, subjectLength);
  return parts.Encode();
}

TEST_F(CertArenaTest, AResetLeavesTheAreaZeroWhateverTheCheckBeforeItLeft) {
  const dertest::Bytes largest = LargestCertificate();
  struct Case {
    const char* Name;
    dertest::Bytes Input;
    bool Accepted;
  };
  const Case cases[] = {
      {"the largest certificate", largest, true},
      {"cut short inside the subject", dertest::Bytes(largest.begin(), largest.begin() + largest.size() * 3 / 4), false},
      {"the arena running out inside the subject", LargestCertificate(1700), false},
      {"the smallest certificate", dertest::CertificateParts{}.Encode(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const CertificateRecord* record = Parse(c.Input);
    EXPECT_EQ(record != nullptr, c.Accepted);
    ArenaReset();
    EXPECT_TRUE(ResetLeftOnlyTheEmptyDescriptor(AreaStart()));
  }
  // The largest one did take the arena up to its descriptors.
  ASSERT_NE(Parse(largest), nullptr);
  EXPECT_EQ(ArenaAllocate(8192), nullptr);
}

TEST_F(CertArenaTest, TheFirstResetClearsMemoryAsThePoolGaveIt) {
  std::vector<std::uint64_t> pool(CERT_ARENA_SIZE / sizeof(std::uint64_t), ~std::uint64_t{0});
  InstallCertArena(pool.data(), CERT_ARENA_SIZE);
  auto* block = static_cast<std::uint8_t*>(ArenaAllocate(1));
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(AllZero(block, 128));
  ArenaReset();
  EXPECT_TRUE(ResetLeftOnlyTheEmptyDescriptor(reinterpret_cast<const std::uint8_t*>(pool.data())));
}

TEST_F(CertArenaTest, WithoutMemoryEveryRequestFails) {
  InstallCertArena(nullptr, CERT_ARENA_SIZE);
  EXPECT_EQ(ArenaAllocate(1), nullptr);
  ArenaFree(nullptr);
  ArenaReset();
  EXPECT_EQ(ArenaAllocate(1), nullptr);
}

TEST(CertArenaStartUp, TheDriverTakesTheArenaFromSmramOrGoesOnWithoutIt) {
  for (const bool poolFails : {false, true}) {
    SCOPED_TRACE(poolFails ? "first pool allocation fails" : "pool available");
    host::BootOptions options;
    options.RegionSize = 0x10000;
    host::NorFlash flash(2 * options.RegionSize);
    host::BootedMachine machine(flash, options);
    machine.BeforeEntry([poolFails](host::BootedMachine& m) {
      if (poolFails) m.Platform().Smram().FailPoolAllocation(1);
    });
    ASSERT_EQ(machine.Boot(), EFI_SUCCESS);
    void* block = ArenaAllocate(CERT_ARENA_MAX_UNITS * CERT_ARENA_UNIT);
    if (poolFails) {
      EXPECT_EQ(block, nullptr);
      continue;
    }
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(machine.Platform().Smram().Contains(gSecureBoot.Arena.Area, CERT_ARENA_SIZE));
    EXPECT_EQ(block, gSecureBoot.Arena.Area);
  }
}

}  // namespace
