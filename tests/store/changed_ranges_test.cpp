// The account of changed byte ranges that the non-SMM copies are refreshed
// from: ranges merge when they overlap or touch, stay apart otherwise, and one
// range too many turns the account into "copy everything".
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "store/changed_ranges.h"

namespace {

using Range = std::pair<UINT32, UINT32>;

struct Case {
  const char* What;
  std::vector<Range> Added;
  bool Tracked;
  std::vector<Range> Expected;  // sorted; meaningful only while tracked
};

std::vector<Range> Sorted(const ChangedRanges& ranges) {
  std::vector<Range> all;
  for (UINT32 i = 0; i < ranges.Count; ++i) all.emplace_back(ranges.Start[i], ranges.End[i]);
  std::sort(all.begin(), all.end());
  return all;
}

const Case kCases[] = {
    {"one range", {{10, 20}}, true, {{10, 20}}},
    {"an empty range adds nothing", {{10, 10}}, true, {}},
    {"apart ranges stay apart", {{10, 20}, {30, 40}}, true, {{10, 20}, {30, 40}}},
    {"a touching range joins after", {{10, 20}, {20, 25}}, true, {{10, 25}}},
    {"a touching range joins before", {{10, 20}, {5, 10}}, true, {{5, 20}}},
    {"an overlap joins", {{10, 20}, {15, 30}}, true, {{10, 30}}},
    {"a range inside adds nothing", {{10, 20}, {12, 14}}, true, {{10, 20}}},
    {"a bridge joins both sides", {{10, 20}, {30, 40}, {50, 60}, {20, 30}}, true, {{10, 40}, {50, 60}}},
    {"a cover swallows all", {{10, 20}, {30, 40}, {50, 60}, {0, 100}}, true, {{0, 100}}},
    {"name programmed a character a call", {{100, 124}, {124, 126}, {126, 128}, {128, 130}, {130, 170}},
     true, {{100, 170}}},
    {"every slot in use",
     {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}, {14, 15}},
     true,
     {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}, {14, 15}}},
    {"one too many gives up the account",
     {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}, {14, 15}, {16, 17}},
     false,
     {}},
    {"a full list still merges a touching range",
     {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}, {14, 15}, {15, 16}, {1, 2}},
     true,
     {{0, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}, {14, 16}}},
};

TEST(ChangedRangesTest, MergesAndOverflowsAsRecorded) {
  for (const Case& c : kCases) {
    ChangedRanges ranges{};
    RestartChangedRanges(&ranges);
    for (const auto& [start, end] : c.Added) AddChangedRange(&ranges, start, end);
    EXPECT_EQ(ranges.Tracked != 0, c.Tracked) << c.What;
    if (c.Tracked) {
      EXPECT_EQ(Sorted(ranges), c.Expected) << c.What;
    }
  }
}

TEST(ChangedRangesTest, AnUntrackedAccountStaysWholeUntilRestarted) {
  ChangedRanges ranges{};  // the boot value: copy everything
  AddChangedRange(&ranges, 10, 20);
  EXPECT_EQ(ranges.Tracked, 0);
  EXPECT_EQ(ranges.Count, 0);
  RestartChangedRanges(&ranges);
  AddChangedRange(&ranges, 10, 20);
  EXPECT_EQ(Sorted(ranges), (std::vector<Range>{{10, 20}}));
}

}  // namespace
