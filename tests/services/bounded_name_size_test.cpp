// BoundedNameSize.
#include <gtest/gtest.h>

#include "services/bounded_name_size.h"

#include <cstring>
#include <vector>

namespace {

struct Case {
  const char* what;
  std::vector<UINT8> bytes;  // the buffer, exactly this long (ASan sees any over-read)
  UINTN limit;
  UINTN expected;
};

// Sizes are in bytes and include the two-byte terminator, so "AB" is 6. When no complete
// terminator lies within the limit the result is limit + 1, as in 5 giving 6 and 0 giving 1. A
// result above the limit therefore means unterminated.
const Case kCases[] = {
    {"empty name", {0, 0}, 2, 2},
    {"\"AB\" within 6", {'A', 0, 'B', 0, 0, 0}, 6, 6},
    {"\"AB\" within 8", {'A', 0, 'B', 0, 0, 0, 'x', 'x'}, 8, 6},
    {"\"AB\" within 7 (odd)", {'A', 0, 'B', 0, 0, 0, 'x'}, 7, 6},
    {"\"AB\" within 5 (odd): terminator's 2nd byte outside", {'A', 0, 'B', 0, 0}, 5, 6},
    {"\"AB\" within 4: no terminator", {'A', 0, 'B', 0}, 4, 5},
    {"\"AB\" within 3 (odd)", {'A', 0, 'B'}, 3, 4},
    {"limit 1", {0}, 1, 2},
    {"limit 0", {}, 0, 1},
    {"unterminated 4 characters", {'A', 0, 'B', 0, 'C', 0, 'D', 0}, 8, 9},
    {"byte 0 then non-zero is a character, not a terminator", {0, 'A', 0, 0}, 4, 4},
    {"non-zero then byte 0", {'A', 0, 0, 'B', 0, 0}, 6, 6},
    {"UCS-2 character 0x0100", {0x00, 0x01, 0, 0}, 4, 4},
};

TEST(BoundedNameSize, Cases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A heap copy of exactly the bytes, so that nothing beyond them exists.
    auto* buffer = new UINT8[c.bytes.size()];
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (!c.bytes.empty()) std::memcpy(buffer, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(BoundedNameSize(reinterpret_cast<const CHAR16*>(buffer), c.limit), c.expected);
    delete[] buffer;
  }
}

TEST(BoundedNameSize, NullNameIsZero) {
  // Null gives 0 even where an empty limit would give 1, so the two cases can be told apart.
  EXPECT_EQ(BoundedNameSize(nullptr, 0), 0u);
  EXPECT_EQ(BoundedNameSize(nullptr, 64), 0u);
}

TEST(BoundedNameSize, OddAddress) {
  // Caller buffers need not be 2-byte aligned.
  alignas(2) UINT8 raw[9] = {0xFF, 'L', 0, 'a', 0, 0, 0, 0xFF, 0xFF};
  // The array is aligned to 2, so raw + 1 is certain to be odd. Two characters and the terminator
  // make 6.
  EXPECT_EQ(BoundedNameSize(reinterpret_cast<const CHAR16*>(raw + 1), 8), 6u);
}

}  // namespace
