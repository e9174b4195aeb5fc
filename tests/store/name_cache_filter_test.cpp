// The packed prefix filter against the character-by-character rule it stands
// for, over names of every length up to ten from a small alphabet (so that
// prefixes agree often), characters with the top bit set among them.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "store/name_cache_filter.h"

namespace nvtest {
namespace {

using Name = std::vector<CHAR16>;  // terminated

// The rule: walk the node's prefix while it is not 0 and agrees with the
// name; the node passes when the walk stopped at a 0 or at an agreement.
// Nothing of the name after its terminator takes part: it counts as 0s.
bool CharacterRule(const CHAR16 (&prefix)[NAME_CACHE_PREFIX_LENGTH + 1], const Name& name) {
  const auto at = [&](UINTN i) -> CHAR16 {
    for (UINTN j = 0; j < i; ++j) {
      if (name[j] == 0) return 0;
    }
    return name[i];
  };
  UINTN i = 0;
  while (i < NAME_CACHE_PREFIX_LENGTH && prefix[i] != 0 && prefix[i] == at(i + 1)) ++i;
  return prefix[i] == 0 || prefix[i] == at(i + 1);
}

// Characters 2 to 8 of a registered name, 0s after its end.
void PrefixOf(const Name& name, CHAR16 (&prefix)[NAME_CACHE_PREFIX_LENGTH + 1]) {
  for (CHAR16& character : prefix) character = 0;
  if (name[0] == 0) return;
  for (UINTN i = 0; i < NAME_CACHE_PREFIX_LENGTH && name[i + 1] != 0; ++i) prefix[i] = name[i + 1];
}

Name RandomName(std::mt19937& random) {
  static constexpr CHAR16 kAlphabet[] = {u'A', u'b', 0x00E9, 0x8001, 0xFFFF};
  Name name(random() % 11);
  for (CHAR16& character : name) character = kAlphabet[random() % 5];
  name.push_back(0);
  return name;
}

TEST(NameCacheFilter, PassesExactlyTheNodesTheCharacterRulePasses) {
  std::mt19937 random(20240611);
  std::vector<Name> names;
  for (int i = 0; i < 400; ++i) names.push_back(RandomName(random));
  names.push_back(Name{0});
  names.push_back(Name{u'B', 0});
  int passed = 0;
  for (const Name& registered : names) {
    CHAR16 prefix[NAME_CACHE_PREFIX_LENGTH + 1];
    PrefixOf(registered, prefix);
    NameCacheNode node{};
    PackNodeFilter(prefix, node.Filter);
    for (const Name& looked : names) {
      const NameCacheKey key(looked.data());
      UINT64 walked = 0;
      const bool admitted = key.NextAdmitted(&node, walked) == &node;
      ASSERT_EQ(admitted, CharacterRule(prefix, looked));
      ASSERT_EQ(walked, 1u);
      passed += admitted ? 1 : 0;
    }
  }
  EXPECT_GT(passed, 2000);  // the alphabet makes agreeing prefixes common
}

TEST(NameCacheFilter, WalksPastRejectedNodesAndCountsThem) {
  const CHAR16 other[NAME_CACHE_PREFIX_LENGTH + 1] = {u'o', u'o', u't', u'0', u'0', u'0', u'0', 0};
  const CHAR16 same[NAME_CACHE_PREFIX_LENGTH + 1] = {u'o', u'o', u't', u'0', u'1', u'9', u'0', 0};
  const CHAR16 shorter[NAME_CACHE_PREFIX_LENGTH + 1] = {u'o', u'o', u't', 0, 0, 0, 0, 0};
  NameCacheNode nodes[4]{};
  PackNodeFilter(other, nodes[0].Filter);
  PackNodeFilter(same, nodes[1].Filter);
  PackNodeFilter(other, nodes[2].Filter);
  PackNodeFilter(shorter, nodes[3].Filter);
  for (int i = 0; i < 3; ++i) nodes[i].Next = &nodes[i + 1];
  const NameCacheKey key(u"Boot0190");
  UINT64 walked = 0;
  EXPECT_EQ(key.NextAdmitted(&nodes[0], walked), &nodes[1]);
  EXPECT_EQ(walked, 2u);
  EXPECT_EQ(key.NextAdmitted(nodes[1].Next, walked), &nodes[3]);  // "Boot" is a prefix of it
  EXPECT_EQ(walked, 4u);
  EXPECT_EQ(key.NextAdmitted(nodes[3].Next, walked), nullptr);
  EXPECT_EQ(walked, 4u);
}

}  // namespace
}  // namespace nvtest
