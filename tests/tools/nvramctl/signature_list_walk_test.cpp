// The signature list walk behind secure-boot, on lists laid out by hand: whole
// lists are counted, and the first one that does not hold together stops the
// walk with its offset, whatever its sizes claim.
#include "signature_list_walk.h"

#include <gtest/gtest.h>

#include <cstring>

#include "uefi/signature_list.h"

namespace nvramctl {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A list header with these sizes, then `body` bytes of 0xAB.
Bytes List(const EFI_GUID& type, std::uint32_t listSize, std::uint32_t headerSize,
           std::uint32_t signatureSize, std::size_t body) {
  // The sizes go into the header just as given and are not derived from body, so a test can make
  // them disagree with the bytes that follow. The header itself is 28 bytes: a 16-byte GUID and
  // three 32-bit sizes.
  const EFI_SIGNATURE_LIST header{type, listSize, headerSize, signatureSize};
  Bytes bytes(sizeof header);
  std::memcpy(bytes.data(), &header, sizeof header);
  bytes.insert(bytes.end(), body, 0xAB);
  return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// One sound list: 28 header bytes and two 48-byte entries, 124 bytes in all. An entry of 48 is a
// 16-byte owner GUID and a 32-byte SHA-256 hash.
const Bytes kTwoHashes = List(EFI_CERT_SHA256_GUID, 28 + 2 * 48, 0, 48, 2 * 48);

// The lists hold 2, 1 and 3 entries, hence 6 in all. The third has a 4-byte type header ahead of
// its entries, which must be left out of the division: 3 * 272 bytes give 3 entries.
TEST(SignatureListWalk, CountsTheEntriesOfEveryListBehindItsTypeHeader) {
  const Bytes data = Concat({kTwoHashes, List(EFI_CERT_X509_GUID, 28 + 500, 0, 500, 500),
                             List(EFI_CERT_RSA2048_GUID, 28 + 4 + 3 * 272, 4, 272, 4 + 3 * 272)});
  const SignatureListWalk walk = WalkSignatureLists(data);
  EXPECT_FALSE(walk.Fault.has_value()) << walk.Fault->Reason;
  ASSERT_EQ(walk.Lists.size(), 3u);
  EXPECT_EQ(walk.Entries, 6u);
  EXPECT_EQ(walk.Lists[1].Offset, kTwoHashes.size());
  EXPECT_EQ(walk.Lists[2].Entries, 3u);
  EXPECT_EQ(walk.Lists[2].HeaderSize, 4u);
  EXPECT_STREQ(SignatureTypeName(walk.Lists[2].Type), "RSA2048");
  // A type without a known name yields a null pointer, so a caller has to test for it before
  // printing.
  EXPECT_EQ(SignatureTypeName(MakeGuid("00000000-0000-0000-0000-000000000001")), nullptr);
  EXPECT_TRUE(WalkSignatureLists({}).Lists.empty());
}

// Reason is a part of the expected message, not the whole of it.
struct FaultCase {
  const char* What;
  Bytes Tail;  // after one whole list of two hashes
  const char* Reason;
};

TEST(SignatureListWalk, StopsAtTheFirstListThatDoesNotHoldTogether) {
  // Each tail breaks one rule and keeps the others where it can. In the wrapping case 28 +
  // 0xFFFFFFF0 is 12 in 32 bits, which a sum of that width would find smaller than 76 and accept.
  // The 15-byte entries fill their 30 bytes evenly, so the division leaves nothing over and the
  // entry size alone is at fault.
  const FaultCase cases[] = {
      {"a tail too short for a header", Bytes(27, 0), "27 bytes left"},
      {"a size below the header", List(EFI_CERT_SHA256_GUID, 20, 0, 48, 0),
       "SignatureListSize 20 is smaller than its headers"},
      {"a type header that wraps the size", List(EFI_CERT_SHA256_GUID, 28 + 48, 0xFFFFFFF0, 48, 48),
       "SignatureListSize 76 is smaller than its headers"},
      {"a size past the data", List(EFI_CERT_SHA256_GUID, 28 + 3 * 48, 0, 48, 2 * 48),
       "SignatureListSize 172 runs past the 124 bytes left"},
      {"the largest size", List(EFI_CERT_SHA256_GUID, 0xFFFFFFFF, 0, 48, 48),
       "runs past the 76 bytes left"},
      {"entries of no bytes", List(EFI_CERT_SHA256_GUID, 28, 0, 0, 0), "SignatureSize 0"},
      {"entries shorter than an owner", List(EFI_CERT_SHA256_GUID, 28 + 30, 0, 15, 30),
       "SignatureSize 15 cannot hold"},
      {"a part of an entry", List(EFI_CERT_SHA256_GUID, 28 + 50, 0, 48, 50),
       "50 bytes of entries are no whole number of 48-byte entries"},
  };
  for (const FaultCase& c : cases) {
    // The sound list in front puts the fault at offset 124, so an offset counted from the broken
    // list itself would show up as 0.
    const Bytes data = Concat({kTwoHashes, c.Tail});
    const SignatureListWalk walk = WalkSignatureLists(data);
    ASSERT_TRUE(walk.Fault.has_value()) << c.What;
    EXPECT_EQ(walk.Fault->Offset, kTwoHashes.size()) << c.What;
    EXPECT_NE(walk.Fault->Reason.find(c.Reason), std::string::npos)
        << c.What << ": " << walk.Fault->Reason;
    // What was counted before the fault stays in the result: the first list and its two entries.
    EXPECT_EQ(walk.Lists.size(), 1u) << c.What;
    EXPECT_EQ(walk.Entries, 2u) << c.What;
  }
}

}  // namespace
}  // namespace nvramctl
