// Calls of the host signature service through its protocol table, exactly as
// the driver makes them, and the keys the signature tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/signature/host_signature_service.h"
#include "tests/support/test_pki.h"

namespace signature_test {

using test_pki::Bytes;

// The answer of one VerifySignedData call: its status and where *Data and
// *DataSize were left.
struct Answer {
  EFI_STATUS Status;
  const VOID* Data;
  UINT64 Size;

  Bytes Result() const {
    const auto* bytes = static_cast<const std::uint8_t*>(Data);
    return Bytes(bytes, bytes + Size);
  }
};

// VerifySignedData with `digest` as the data in (its buffer stays the caller's),
// flags 2 as the driver passes them.
inline Answer Verify(host::HostSignatureService& service, const Bytes& signedData,
                     const Bytes* trusted, Bytes& digest, UINT8 operation) {
  VOID* data = digest.data();
  UINT64 size = digest.size();
  SignatureServiceProtocol* protocol = service.Protocol();
  const EFI_STATUS status = protocol->VerifySignedData(
      protocol, signedData.data(), signedData.size(), trusted ? trusted->data() : nullptr,
      trusted ? trusted->size() : 0, &data, &size, operation, 2);
  return {status, data, size};
}

// Operation 6 as the driver makes it: a one-byte buffer holding 0, flags 1,
// the size left unset. Returns the status and the byte *Data designates.
inline std::pair<EFI_STATUS, UINT8> DigestIsSha256(host::HostSignatureService& service,
                                                   const Bytes& signedData) {
  UINT8 answer = 0;
  VOID* data = &answer;
  UINT64 unsetSize = 0xDEADBEEF;
  SignatureServiceProtocol* protocol = service.Protocol();
  const EFI_STATUS status =
      protocol->VerifySignedData(protocol, signedData.data(), signedData.size(), nullptr, 0, &data,
                                 &unsetSize, SIGNED_DATA_DIGEST_IS_SHA256, 1);
  return {status, *static_cast<UINT8*>(data)};
}

// A platform key (a self-signed CA), an update signer it issued, and an
// unrelated root; made once per test process.
struct Keys {
  test_pki::Identity Root = test_pki::MakeRoot("Test Platform Key");
  test_pki::Identity Issued = test_pki::MakeIssued(Root, "Test Update Signer");
  test_pki::Identity Other = test_pki::MakeRoot("Unrelated Root");
  Bytes RootDer = test_pki::CertificateDer(*Root.Certificate);
  Bytes OtherDer = test_pki::CertificateDer(*Other.Certificate);
};

inline const Keys& SharedKeys() {
  static const Keys keys;
  return keys;
}

inline Bytes Content(const char* text) {
  return Bytes(text, text + std::char_traits<char>::length(text));
}

}  // namespace signature_test
