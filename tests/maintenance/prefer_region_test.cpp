// The FFS State rules that pick one of two regions.
#include <gtest/gtest.h>

#include "maintenance/region_state.h"
#include "store/nvram_guids.h"
#include "tests/support/image_builder.h"

namespace {

struct Case {
  UINT8 First;
  UINT8 Second;
  bool PreferFirst;
  bool SecondValid;
};

TEST(PreferRegion, Table) {
  const Case cases[] = {
      {0x0F, 0x0F, true, true},    // both in use: the first
      {0x1F, 0x0F, false, true},   // the first superseded
      {0x0F, 0x1F, true, true},
      {0x1F, 0x1F, true, true},    // both superseded: the second is too, so the first
      {0x0F, 0x07, false, true},   // a region this system did not commit wins
      {0x07, 0x0F, true, true},
      {0x07, 0x07, true, true},
      {0x07, 0x1F, true, true},
      {0x04, 0x0F, true, true},    // data valid alone is valid
      {0x03, 0x0F, false, true},   // being filled: not valid
      {0x0F, 0x03, true, false},
      {0x2F, 0x0F, false, true},   // header invalid
      {0x0F, 0x4F, true, false},   // bit 0x40
      {0x0F, 0x8F, true, false},   // bit 0x80
      {32, 0x0F, false, true},     // no state
      {0x0F, 32, true, false},
      {32, 32, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "0x" << int{c.First} << " vs 0x"
                                      << int{c.Second});
    const RegionPreference preference = PreferRegion(c.First, c.Second);
    EXPECT_EQ(preference.PreferFirst, c.PreferFirst);
    EXPECT_EQ(preference.SecondValid, c.SecondValid);
    EXPECT_EQ(IsValidRegionState(c.Second), c.SecondValid);
  }
}

TEST(RegionState, IsTheInvertedStateByteOfAVolume) {
  nvtest::Bytes image = nvtest::MakeVolumeImage(4096, NvramFileGuid);
  EXPECT_EQ(ImageRegionState(image.data()), 0x0F);
  image[95] = 0xE0;
  EXPECT_EQ(ImageRegionState(image.data()), 0x1F);
  image[95] = 0xFF;
  EXPECT_EQ(ImageRegionState(image.data()), REGION_STATE_NONE) << "an erased State byte";
  image[95] = 0xF0;
  image[0x28] = 'X';  // no "_FVH"
  EXPECT_EQ(ImageRegionState(image.data()), REGION_STATE_NONE);
}

}  // namespace
