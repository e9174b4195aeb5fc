// The signer key floor is the platform's: a service made with a floor of N
// bits accepts a signer whose RSA key has N bits or more and refuses one with
// fewer, through every operation that checks a signer, as a signer itself or
// issued by a root of the same size (as the UEFI conformance tests' keys are).
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/host/signature_service_support.h"

namespace {

using signature_test::Bytes;
using signature_test::Content;
using signature_test::SharedKeys;
using signature_test::Verify;
using test_pki::SignDetached;

const Bytes kContent = Content("a private authenticated variable's new value");

struct WeakKeys {
  test_pki::Identity Root = test_pki::MakeRoot("Test Root 1024", 1024);
  test_pki::Identity Issued = test_pki::MakeIssued(Root, "Test Signer 1024", {.Serial = 2}, 1024);
  Bytes RootDer = test_pki::CertificateDer(*Root.Certificate);
};

const WeakKeys& SharedWeakKeys() {
  static const WeakKeys keys;
  return keys;
}

struct FloorCase {
  unsigned Floor;
  bool Accepts1024;
  bool Accepts2048;
};
constexpr FloorCase kFloors[] = {
    {1024, true, true},
    {1025, false, true},
    {2048, false, true},
    {2049, false, false},
};

TEST(SignerKeyFloorTest, ASignerIsAcceptedExactlyFromTheFloorUp) {
  const WeakKeys& weak = SharedWeakKeys();
  const auto& strong = SharedKeys();
  const Bytes weakSigned = SignDetached(weak.Issued, kContent);
  const Bytes strongSigned = SignDetached(strong.Issued, kContent);
  for (const FloorCase& c : kFloors) {
    SCOPED_TRACE(c.Floor);
    host::HostSignatureService service(c.Floor);
    EXPECT_EQ(service.MinSignerKeyBits(), c.Floor);
    for (UINT8 operation : {SIGNED_DATA_VERIFY, SIGNED_DATA_VERIFY_RETURN_ANCHOR,
                            SIGNED_DATA_IDENTIFY_SIGNER, SIGNED_DATA_RETURN_SIGNER_MODULUS}) {
      SCOPED_TRACE(int{operation});
      Bytes digest = test_pki::Sha256(kContent);
      EXPECT_EQ(Verify(service, weakSigned, &weak.RootDer, digest, operation).Status,
                c.Accepts1024 ? EFI_SUCCESS : EFI_SECURITY_VIOLATION);
      EXPECT_EQ(Verify(service, strongSigned, &strong.RootDer, digest, operation).Status,
                c.Accepts2048 ? EFI_SUCCESS : EFI_SECURITY_VIOLATION);
    }
  }
}

TEST(SignerKeyFloorTest, ADefaultServiceRefusesA1024BitSigner) {
  host::HostSignatureService service;
  EXPECT_EQ(service.MinSignerKeyBits(), 2048u);
  Bytes digest = test_pki::Sha256(kContent);
  const WeakKeys& weak = SharedWeakKeys();
  EXPECT_EQ(Verify(service, SignDetached(weak.Issued, kContent), &weak.RootDer, digest,
                   SIGNED_DATA_VERIFY)
                .Status,
            EFI_SECURITY_VIOLATION);
}

TEST(SignerKeyFloorTest, AFloorOutsideTheRangeIsRefused) {
  for (unsigned floor : {0u, 512u, 1023u, 16385u}) {
    SCOPED_TRACE(floor);
    EXPECT_THROW(host::HostSignatureService service(floor), std::invalid_argument);
  }
  EXPECT_NO_THROW(host::HostSignatureService service(16384));
}

}  // namespace
