// The FFS file State byte as the dump explains it.
#include "ffs_state.h"

#include <gtest/gtest.h>

namespace {

struct StateCase {
  std::uint8_t Stored;
  std::uint8_t Logical;
  bool Valid;
  const char* Meaning;
  std::size_t Bits;
};

TEST(FfsState, DecodesTheStatesTheRegionLogicKnows) {
  const StateCase cases[] = {
      {0xFC, 0x03, false, "being filled by a rewrite", 2},
      {0xF0, 0x0F, true, "in use", 4},
      {0xE0, 0x1F, true, "superseded by a rewrite", 5},  // valid, loses to one not deleted
      {0xF8, 0x07, true, "valid, not committed by this driver (set in use when loaded)", 3},
      {0xFF, 32, false, "no state", 0},
      {0xDF, 0x20, false, "not valid", 1},  // EFI_FILE_HEADER_INVALID alone, not "no state"
      {0xFB, 0x04, true, "valid", 1},
      {0xBB, 0x44, false, "not valid", 1},  // a bit above EFI_FILE_HEADER_INVALID
  };
  for (const StateCase& c : cases) {
    const nvramctl::FfsStateFacts facts = nvramctl::DecodeFfsState(c.Stored);
    EXPECT_EQ(facts.Logical, c.Logical) << int{c.Stored};
    EXPECT_EQ(facts.Valid, c.Valid) << int{c.Stored};
    EXPECT_EQ(facts.Meaning, c.Meaning) << int{c.Stored};
    EXPECT_EQ(facts.Bits.size(), c.Bits) << int{c.Stored};
  }
}

}  // namespace
