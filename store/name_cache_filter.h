// The name cache's prefix filter: characters 2 to 8 of a name, packed four to
// a 64-bit word, so that a bucket walk rejects a node with one compare.
//
// A node passes when every character of its prefix (up to the prefix's first
// 0) equals the looked-up name's character at that place. The eighth lane
// (high 16 bits of the second word) is never a character: in a node it holds
// NAME_CACHE_SHORT_PREFIX when the prefix has fewer than seven characters, in
// a looked-up key it is 0. The second words of node and key then XOR to a
// value that is negative for a short prefix, 0 for a full prefix that agrees
// in characters 6 to 8, and positive otherwise: a single signed test sends a
// node to the exact check or passes over it.
#pragma once

#include "store/name_cache.h"

inline constexpr UINT64 NAME_CACHE_SHORT_PREFIX = 0x8000000000000000ull;
inline constexpr UINT64 NAME_CACHE_PREFIX_LANES = 0x0000FFFFFFFFFFFFull;  // of the second word

// Packs characters 2 to 8 (`characters`, 0s after the name's end) into the
// two words of a node's filter.
inline void PackNodeFilter(const CHAR16 (&characters)[NAME_CACHE_PREFIX_LENGTH + 1],
                           UINT64 (&words)[2]) {
  __builtin_memcpy(words, characters, sizeof(words));
  words[1] &= NAME_CACHE_PREFIX_LANES;
  if (characters[NAME_CACHE_PREFIX_LENGTH - 1] == 0) words[1] |= NAME_CACHE_SHORT_PREFIX;
}

// Characters 2 to 8 of a name a caller looks up, 0s after its terminator:
// nothing after the terminator is read.
class NameCacheKey {
 public:
  explicit NameCacheKey(const CHAR16* name) {
    CHAR16 characters[NAME_CACHE_PREFIX_LENGTH + 1] = {};
    if (name[0] != 0) {
      for (UINTN i = 0; i < NAME_CACHE_PREFIX_LENGTH && name[i + 1] != 0; ++i) {
        characters[i] = name[i + 1];
      }
    }
    __builtin_memcpy(words_, characters, sizeof(words_));
  }

  // The first node from `node` on that the filter passes, or null; `walked`
  // grows by every node looked at. Nothing but the nodes' filter words and
  // links is read, so the loop stays in registers.
  NameCacheNode* NextAdmitted(NameCacheNode* node, UINT64& walked) const {
    UINT64 seen = walked;
    for (; node != nullptr; node = node->Next) {
      ++seen;
      // <= 0: a short prefix, or a full one agreeing in characters 6 to 8.
      const INT64 differ = static_cast<INT64>(node->Filter[1] ^ words_[1]);
      if (differ <= 0 && Admits(node, static_cast<UINT64>(differ))) break;
    }
    walked = seen;
    return node;
  }

 private:
  // `differ`: the node's second word XOR the key's, its prefix flag included.
  // Kept out of the loop, which then needs nothing of the node after the
  // XOR (the second word is rebuilt from it here).
  [[gnu::noinline]] bool Admits(const NameCacheNode* node, UINT64 differ) const {
    if (differ == 0) return node->Filter[0] == words_[0];  // a full prefix
    // A short prefix: only its characters, up to its first 0, must agree.
    const UINT64 second = (differ ^ words_[1]) & NAME_CACHE_PREFIX_LANES;
    return (NonZeroLanes(node->Filter[0]) & NonZeroLanes(node->Filter[0] ^ words_[0])) == 0 &&
           (NonZeroLanes(second) & NonZeroLanes(second ^ words_[1])) == 0;
  }

  // The top bit of each 16-bit lane of `x` that is not 0.
  static UINT64 NonZeroLanes(UINT64 x) {
    constexpr UINT64 kLow15 = 0x7FFF7FFF7FFF7FFFull;
    return (((x & kLow15) + kLow15) | x) & ~kLow15;
  }

  UINT64 words_[2];
};
