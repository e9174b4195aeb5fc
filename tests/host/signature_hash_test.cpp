// HashData: SHA-256 of its elements in order, against published test vectors,
// however the bytes are split into elements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/signature/host_signature_service.h"
#include "tests/support/test_pki.h"
#include "uefi/hash_algorithms.h"

namespace {

using test_pki::Bytes;

// Feeds known messages to the service's HashData and compares the digests with published ones,
// then checks which arguments it refuses. HashInPieces turns a message and a list of cuts into the
// parallel arrays of pointers and sizes that the protocol takes, and FromHex turns the expected
// digest into bytes for the comparison. FromHex reads two digits at a time and ignores an odd last
// one; text that isn't hexadecimal can make std::stoi throw.
Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// HashData over `message` cut at `cuts` (offsets in increasing order).
std::pair<EFI_STATUS, Bytes> HashInPieces(host::HostSignatureService& service,
                                          const std::string& message,
                                          const std::vector<std::size_t>& cuts) {
  // The elements point into the message without copying it, so it has to stay alive and unchanged
  // through the call.
  std::vector<const VOID*> elements;
  std::vector<UINT64> sizes;
  std::size_t start = 0;
  // Equal neighbouring cuts make empty elements. For "abc" cut at 0, 0, 1, 3, 3 the sizes are 0,
  // 0, 1, 2, 0 and, from the rest after the loop, 0.
  for (std::size_t end : cuts) {
    elements.push_back(message.data() + start);
    sizes.push_back(end - start);
    start = end;
  }
  elements.push_back(message.data() + start);
  sizes.push_back(message.size() - start);
  // The filler makes a digest that was never written, or only in part, differ from the expected
  // one.
  Bytes digest(32, 0xAA);
  SignatureServiceProtocol* protocol = service.Protocol();
  const EFI_STATUS status = protocol->HashData(protocol, &EFI_HASH_ALGORITHM_SHA256_GUID,
                                               elements.size(), elements.data(), sizes.data(),
                                               digest.data());
  return {status, digest};
}

TEST(SignatureServiceHash, MatchesTheKnownVectorsHoweverTheBytesAreSplit) {
  const std::string million(1000000, 'a');
  struct Vector {
    std::string Message;
    const char* Digest;
  } const vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  host::HostSignatureService service;
  for (const Vector& vector : vectors) {
    const std::size_t size = vector.Message.size();
    // One element; the five-element shape of a time-based write's digest; empty pieces.
    const std::vector<std::vector<std::size_t>> splits = {
        {}, {size / 5, 2 * size / 5, 3 * size / 5, 4 * size / 5}, {0, 0, size / 2, size, size}};
    // For "abc" the five-element split cuts at 0, 1, 1, 2, giving sizes 0, 1, 0, 1, 1, so short
    // messages exercise empty elements here too.
    for (const std::vector<std::size_t>& cuts : splits) {
      SCOPED_TRACE(testing::Message() << size << " bytes in " << cuts.size() + 1 << " elements");
      EXPECT_EQ(HashInPieces(service, vector.Message, cuts),
                std::make_pair(EFI_SUCCESS, FromHex(vector.Digest)));
    }
  }
  // Four messages in three splits each; a call counts once, however many elements it has.
  EXPECT_EQ(service.Calls().HashData, 12u);
}

TEST(SignatureServiceHash, RefusesWhatItCannotDigest) {
  host::HostSignatureService service;
  SignatureServiceProtocol* protocol = service.Protocol();
  const char text[] = "abc";
  // The null element is reached only by the call that passes a count of 2. The others pass 1, so
  // it can't be the reason they are refused.
  const VOID* elements[] = {text, nullptr};
  const UINT64 sizes[] = {3, 1};
  UINT8 digest[32] = {};
  const EFI_GUID sha1 = MakeGuid("2AE9D80F-3FB2-4095-B7B1-E93157B946B6");

  // The other arguments are valid, so an unknown algorithm is told apart from a missing one by its
  // status.
  EXPECT_EQ(protocol->HashData(protocol, &sha1, 1, elements, sizes, digest), EFI_UNSUPPORTED);
  EXPECT_EQ(protocol->HashData(protocol, nullptr, 1, elements, sizes, digest),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(protocol->HashData(protocol, &EFI_HASH_ALGORITHM_SHA256_GUID, 1, elements, sizes,
                               nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(protocol->HashData(protocol, &EFI_HASH_ALGORITHM_SHA256_GUID, 1, nullptr, sizes, digest),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(protocol->HashData(protocol, &EFI_HASH_ALGORITHM_SHA256_GUID, 1, elements, nullptr,
                               digest),
            EFI_INVALID_PARAMETER);
  // A null element with bytes to read.
  EXPECT_EQ(protocol->HashData(protocol, &EFI_HASH_ALGORITHM_SHA256_GUID, 2, elements, sizes,
                               digest),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(protocol->HashData(nullptr, &EFI_HASH_ALGORITHM_SHA256_GUID, 1, elements, sizes,
                               digest),
            EFI_INVALID_PARAMETER);
  // All the refused calls share this zeroed buffer, so one look at the end covers them.
  for (UINT8 byte : digest) EXPECT_EQ(byte, 0) << "a refused call wrote the digest";
}

}  // namespace
