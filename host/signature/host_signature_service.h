// The platform's SignatureServiceProtocol on the host, built on OpenSSL:
// SHA-256 HashData, RSA-2048 PKCS#1 v1.5 VerifyPkcs1Signature (exponent
// 65537) and VerifySignedData with the operations the secure boot code calls
// (see platform/signature_service.h). Everything it is handed is untrusted
// bytes: every pointer and size is checked before use.
//
// VerifySignedData accepts a signer only with an RSA key of at least the
// platform's floor (signer_key_floor.h), 2048 bits unless the platform says
// otherwise.
//
// Results that VerifySignedData hands back live in the service and stay valid
// until its next call. The service counts its calls, so that tests can tell
// how often the driver asked.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "host/signature/signer_key_floor.h"
#include "platform/signature_service.h"

namespace host {

struct SignatureServiceCalls {
  std::uint64_t HashData = 0;
  std::uint64_t VerifyPkcs1Signature = 0;
  std::array<std::uint64_t, 256> VerifySignedData{};  // by operation

  std::uint64_t VerifySignedDataTotal() const;
};

class HostSignatureService {
 public:
  // Refuses signers whose RSA key has fewer than `minSignerKeyBits` bits.
  // Throws std::invalid_argument when IsSignerKeyFloor refuses it.
  explicit HostSignatureService(unsigned minSignerKeyBits = kDefaultMinSignerKeyBits);
  HostSignatureService(const HostSignatureService&) = delete;
  HostSignatureService& operator=(const HostSignatureService&) = delete;

  // The protocol to install; its functions reach this service through This.
  SignatureServiceProtocol* Protocol() { return &instance_.Protocol; }

  unsigned MinSignerKeyBits() const { return minSignerKeyBits_; }

  const SignatureServiceCalls& Calls() const { return calls_; }
  void ResetCalls() { calls_ = {}; }

  // The members, as the protocol's functions call them.
  //   EFI_INVALID_PARAMETER  a null pointer or a size the operation cannot take
  //   EFI_UNSUPPORTED        an algorithm or operation the service does not offer
  //   EFI_SECURITY_VIOLATION the signature or the signed data does not verify
  [[nodiscard]] EFI_STATUS VerifyPkcs1Signature(const CryptoHandle* key, const CryptoHandle* hash,
                                                const UINT8* signature, UINTN signatureSize);
  [[nodiscard]] EFI_STATUS VerifySignedData(const UINT8* signedData, UINTN signedDataSize,
                                            const UINT8* trustedCert, UINTN trustedCertSize,
                                            VOID** data, UINT64* dataSize, UINT8 operation);
  [[nodiscard]] EFI_STATUS HashData(const EFI_GUID* algorithm, UINTN elementCount,
                                    const VOID* const* elements, const UINT64* elementSizes,
                                    UINT8* digest);

 private:
  // Standard layout with the protocol first: This converts back to the instance.
  struct Instance {
    SignatureServiceProtocol Protocol;
    HostSignatureService* Owner;
  };
  static HostSignatureService* FromThis(SignatureServiceProtocol* self);
  static EFI_STATUS EFIAPI VerifyPkcs1SignatureEntry(SignatureServiceProtocol* self,
                                                     const CryptoHandle* key,
                                                     const CryptoHandle* hash,
                                                     const UINT8* signature, UINTN signatureSize,
                                                     UINT32 flags);
  static EFI_STATUS EFIAPI VerifySignedDataEntry(SignatureServiceProtocol* self,
                                                 const UINT8* signedData, UINTN signedDataSize,
                                                 const UINT8* trustedCert, UINTN trustedCertSize,
                                                 VOID** data, UINT64* dataSize, UINT8 operation,
                                                 UINT32 flags);
  static EFI_STATUS EFIAPI HashDataEntry(SignatureServiceProtocol* self, const EFI_GUID* algorithm,
                                         UINTN elementCount, const VOID* const* elements,
                                         const UINT64* elementSizes, UINT8* digest);

  [[nodiscard]] EFI_STATUS VerifyAgainstDigest(std::span<const std::uint8_t> signedData,
                                               std::span<const std::uint8_t> trustedCert,
                                               VOID** data, UINT64* dataSize, UINT8 operation);

  Instance instance_;
  unsigned minSignerKeyBits_;
  SignatureServiceCalls calls_;
  std::vector<std::uint8_t> result_;  // what *Data designates after operations 8, 9 and 11
};

}  // namespace host
