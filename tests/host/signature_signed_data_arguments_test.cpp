// VerifySignedData's checks of what it is handed before any decoding: pointers,
// sizes, the operations it offers, and which outputs each operation leaves alone.
#include <gtest/gtest.h>

#include "tests/host/signature_service_support.h"

namespace {

using signature_test::Bytes;
using signature_test::SharedKeys;

// Holds VerifySignedData to its contract on arguments and outputs, starting from one valid
// signature so that a refusal points at the argument a case spoils. The fixture builds a fresh
// service, the digest of a short text and a detached signature over that text by the shared root.
// The tests cover refused calls, the operation that answers through a single byte, a result handed
// back as input, and the call counters. Members initialise in declaration order, so service_ must
// stay above protocol_, and content_ above digest_ and signed_.
class SignedDataArgumentsTest : public ::testing::Test {
 protected:
  host::HostSignatureService service_;
  SignatureServiceProtocol* protocol_ = service_.Protocol();
  Bytes content_ = signature_test::Content("value");
  Bytes digest_ = test_pki::Sha256(content_);
  Bytes signed_ = test_pki::SignDetached(SharedKeys().Root, content_);
};

TEST_F(SignedDataArgumentsTest, RefusesMissingOrMisSizedArguments) {
  const Bytes& root = SharedKeys().RootDer;
  struct Case {
    const char* Name;
    const UINT8* SignedData;
    UINTN SignedSize;
    const UINT8* Trusted;
    UINTN TrustedSize;
    // NullData passes no address for the data pointer at all, while NullDigest passes the address
    // of a pointer that is null; the service has to refuse both.
    bool NullData;
    bool NullDigest;
    bool NullSize;
    UINT64 Size;
    UINT8 Operation;
    // The size of 1 << 40 is one tebibyte, far beyond the real buffer, so it must be refused on
    // the number before anything is read. A trusted size of 10 with a null certificate is refused
    // even for SIGNED_DATA_IDENTIFY_SIGNER, which accepts null with size 0.
    EFI_STATUS Expected;
  } const cases[] = {
      {"no signed data", nullptr, 100, root.data(), root.size(), false, false, false, 32,
       SIGNED_DATA_VERIFY, EFI_INVALID_PARAMETER},
      {"empty signed data", signed_.data(), 0, root.data(), root.size(), false, false, false, 32,
       SIGNED_DATA_VERIFY, EFI_INVALID_PARAMETER},
      {"signed data beyond any descriptor", signed_.data(), UINTN{1} << 40, root.data(),
       root.size(), false, false, false, 32, SIGNED_DATA_VERIFY, EFI_INVALID_PARAMETER},
      {"a trusted size without a certificate", signed_.data(), signed_.size(), nullptr, 10, false,
       false, false, 32, SIGNED_DATA_IDENTIFY_SIGNER, EFI_INVALID_PARAMETER},
      {"no data pointer", signed_.data(), signed_.size(), root.data(), root.size(), true, false,
       false, 32, SIGNED_DATA_VERIFY, EFI_INVALID_PARAMETER},
      {"no digest", signed_.data(), signed_.size(), root.data(), root.size(), false, true, false,
       32, SIGNED_DATA_VERIFY, EFI_INVALID_PARAMETER},
      {"no digest size", signed_.data(), signed_.size(), root.data(), root.size(), false, false,
       true, 32, SIGNED_DATA_IDENTIFY_SIGNER, EFI_INVALID_PARAMETER},
      {"a digest that is no SHA-256", signed_.data(), signed_.size(), root.data(), root.size(),
       false, false, false, 20, SIGNED_DATA_VERIFY, EFI_INVALID_PARAMETER},
      {"verification without a trusted certificate", signed_.data(), signed_.size(), nullptr, 0,
       false, false, false, 32, SIGNED_DATA_VERIFY, EFI_INVALID_PARAMETER},
      {"the anchor without a trusted certificate", signed_.data(), signed_.size(), nullptr, 0,
       false, false, false, 32, SIGNED_DATA_VERIFY_RETURN_ANCHOR, EFI_INVALID_PARAMETER},
      {"an operation the service does not offer", signed_.data(), signed_.size(), root.data(),
       root.size(), false, false, false, 32, 7, EFI_UNSUPPORTED},
      {"operation 6 without its one-byte buffer", signed_.data(), signed_.size(), nullptr, 0,
       false, true, false, 0, SIGNED_DATA_DIGEST_IS_SHA256, EFI_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    VOID* data = c.NullDigest ? nullptr : digest_.data();
    UINT64 size = c.Size;
    EXPECT_EQ(protocol_->VerifySignedData(protocol_, c.SignedData, c.SignedSize, c.Trusted,
                                          c.TrustedSize, c.NullData ? nullptr : &data,
                                          c.NullSize ? nullptr : &size, c.Operation, 2),
              c.Expected);
    // A refused call leaves both outputs as they were passed in, so a caller can go on using its
    // digest.
    EXPECT_EQ(data, c.NullDigest ? nullptr : digest_.data());
    EXPECT_EQ(size, c.Size);
  }
  // The missing protocol pointer needs its own call, as the loop above passes protocol_ for each
  // row.
  VOID* data = digest_.data();
  UINT64 size = 32;
  EXPECT_EQ(service_.Protocol()->VerifySignedData(nullptr, signed_.data(), signed_.size(),
                                                  root.data(), root.size(), &data, &size,
                                                  SIGNED_DATA_VERIFY, 2),
            EFI_INVALID_PARAMETER);
}

TEST_F(SignedDataArgumentsTest, OperationSixNeedsNoSizeAndChangesNothingButItsByte) {
  UINT8 answer = 0;
  // The answer is written through data into this byte: it starts as 0 and must become 1, while
  // data itself still points here.
  VOID* data = &answer;
  EXPECT_EQ(protocol_->VerifySignedData(protocol_, signed_.data(), signed_.size(), nullptr, 0,
                                        &data, nullptr, SIGNED_DATA_DIGEST_IS_SHA256, 1),
            EFI_SUCCESS);
  EXPECT_EQ(data, &answer);
  EXPECT_EQ(answer, 1);
}

TEST_F(SignedDataArgumentsTest, ResultsStayValidUntilTheNextCallAndTheDigestIsNotTouched) {
  // The copy shows whether the call wrote through the pointer it was given; the modulus must come
  // from a different buffer.
  const Bytes before = digest_;
  const signature_test::Answer modulus = signature_test::Verify(
      service_, signed_, nullptr, digest_, SIGNED_DATA_RETURN_SIGNER_MODULUS);
  ASSERT_EQ(modulus.Status, EFI_SUCCESS);
  EXPECT_NE(modulus.Data, digest_.data());
  EXPECT_EQ(digest_, before);
  // The result of one call handed back as the digest of the next: not a SHA-256 size.
  VOID* data = const_cast<VOID*>(modulus.Data);
  // The modulus of the 2048-bit root is 256 bytes, not the 32 of a SHA-256, so the size check
  // refuses it.
  UINT64 size = modulus.Size;
  EXPECT_EQ(protocol_->VerifySignedData(protocol_, signed_.data(), signed_.size(), nullptr, 0,
                                        &data, &size, SIGNED_DATA_IDENTIFY_SIGNER, 2),
            EFI_INVALID_PARAMETER);
}

TEST_F(SignedDataArgumentsTest, CountsItsCallsByOperation) {
  const Bytes& root = SharedKeys().RootDer;
  (void)signature_test::Verify(service_, signed_, &root, digest_, SIGNED_DATA_VERIFY);
  (void)signature_test::Verify(service_, signed_, &root, digest_, SIGNED_DATA_VERIFY);
  (void)signature_test::Verify(service_, signed_, nullptr, digest_, SIGNED_DATA_IDENTIFY_SIGNER);
  (void)signature_test::DigestIsSha256(service_, signed_);
  // Two verifications, one identification and one operation 6 call make a total of 4; the counters
  // are indexed by the operation number.
  const host::SignatureServiceCalls& calls = service_.Calls();
  EXPECT_EQ(calls.VerifySignedData[SIGNED_DATA_VERIFY], 2u);
  EXPECT_EQ(calls.VerifySignedData[SIGNED_DATA_IDENTIFY_SIGNER], 1u);
  EXPECT_EQ(calls.VerifySignedData[SIGNED_DATA_DIGEST_IS_SHA256], 1u);
  EXPECT_EQ(calls.VerifySignedDataTotal(), 4u);
  // A VerifySignedData call must not show up under the other two counters.
  EXPECT_EQ(calls.HashData + calls.VerifyPkcs1Signature, 0u);
  service_.ResetCalls();
  EXPECT_EQ(service_.Calls().VerifySignedDataTotal(), 0u);
}

}  // namespace
