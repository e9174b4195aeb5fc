// The hash the copy index files a variable under: the low byte of every
// character of the name before its terminator, eight to a 64-bit word (the
// last word padded with zero bytes), then the 16 GUID bytes as two words. A
// stored name hashes as the UCS-2 name that finds it, whatever its encoding,
// and an 8-bit name is read eight characters a load. Characters that differ
// only in their high byte share a hash; the index compares names in full.
#pragma once

#include "base/little_endian.h"
#include "store/stored_name.h"

inline constexpr UINT64 VARIABLE_HASH_SEED = 0xCBF29CE484222325ull;
inline constexpr UINT64 VARIABLE_HASH_MULTIPLIER = 0x9E3779B97F4A7C15ull;  // odd: a bijection

inline UINT64 MixVariableHash(UINT64 hash, UINT64 word) {
  return (hash ^ word) * VARIABLE_HASH_MULTIPLIER;
}

// Collects the low bytes of characters, one at a time, into words.
class NameHashWords {
 public:
  void Add(CHAR16 character) {
    word_ |= UINT64{static_cast<UINT8>(character)} << (8 * lane_);
    if (++lane_ == 8) Flush();
  }
  // After the last character.
  UINT64 Finish() {
    if (lane_ != 0) Flush();
    return hash_;
  }
  // A whole word of eight characters, when no partly filled word is pending.
  void AddWord(UINT64 word) { hash_ = MixVariableHash(hash_, word); }
  bool AtWordStart() const { return lane_ == 0; }

 private:
  void Flush() {
    hash_ = MixVariableHash(hash_, word_);
    word_ = 0;
    lane_ = 0;
  }
  UINT64 hash_ = VARIABLE_HASH_SEED;
  UINT64 word_ = 0;
  UINT32 lane_ = 0;
};

// The hash of a NUL-terminated UCS-2 name.
inline UINT64 HashVariableName(const CHAR16* name) {
  NameHashWords words;
  for (; *name != 0; ++name) words.Add(*name);
  return words.Finish();
}

// The hash of a stored name, in the pass that finds its terminator: the
// name's length, or -1 when no terminator lies inside the record.
inline INTN HashStoredName(const StoredName& name, UINT64* hash) {
  constexpr UINT64 kOnes = 0x0101010101010101ull;
  constexpr UINT64 kHighBits = 0x8080808080808080ull;
  NameHashWords words;
  const UINTN room = name.Room();
  UINTN i = 0;
  if (name.Ascii()) {
    for (; i + 8 <= room; i += 8) {
      const UINT64 word = ReadLe64(name.NarrowBytes() + i);
      // Flags every zero byte; the lowest flag is exact, so it marks the terminator.
      const UINT64 zeros = (word - kOnes) & ~word & kHighBits;
      if (zeros != 0) {
        const UINT32 before = static_cast<UINT32>(__builtin_ctzll(zeros)) / 8;
        if (before != 0) words.AddWord(word & ((UINT64{1} << (8 * before)) - 1));
        *hash = words.Finish();
        return static_cast<INTN>(i + before);
      }
      words.AddWord(word);
    }
  }
  // A UCS-2 name, and the last few characters of an 8-bit one.
  for (; i < room; ++i) {
    const CHAR16 character = name.At(i);
    if (character == 0) {
      *hash = words.Finish();
      return static_cast<INTN>(i);
    }
    words.Add(character);
  }
  return -1;
}

// The full hash: a name's hash and the GUID's bytes. The high bits, which
// pick the slot, depend on every bit.
inline UINT32 FinishVariableHash(UINT64 nameHash, const UINT8* guid) {
  UINT64 hash = MixVariableHash(nameHash, ReadLe64(guid));
  hash = MixVariableHash(hash, ReadLe64(guid + 8));
  // A word mixed in last reaches only the product's higher bits: fold and mix
  // again so that every bit reaches the slot-picking ones.
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDull;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ull;
  return static_cast<UINT32>(hash >> 32);
}
