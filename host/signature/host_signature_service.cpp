#include "host/signature/host_signature_service.h"

#include <openssl/core_names.h>
#include <openssl/err.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "host/signature/rsa_pkcs1.h"
#include "host/signature/sha256.h"
#include "host/signature/signed_data.h"
#include "host/signature/signer_verification.h"
#include "uefi/hash_algorithms.h"
#include "uefi/signature_list.h"

namespace host {
namespace {

// 2048 bits are 256 bytes. An RSA signature is as long as its modulus, so the one constant checks
// both.
constexpr UINT32 kRsa2048ModulusSize = 256;

// Leaves OpenSSL's error queue empty whichever way a call returns: refusals
// are answered with a status, and nothing of one call should reach the next.
struct ClearErrorsOnReturn {
  // Callers declare this before their OpenSSL handles; locals are destroyed in reverse order, so
  // the queue is cleared after those handles are gone.
  ~ClearErrorsOnReturn() { ERR_clear_error(); }
};

// The certificate in DER form, or an empty vector when encoding fails, which VerifyAgainstDigest
// turns into a refusal.
std::vector<std::uint8_t> CertificateDer(X509& certificate) {
  unsigned char* encoded = nullptr;
  const int size = i2d_X509(&certificate, &encoded);
  // Given a null pointer, i2d_X509 allocates the buffer itself. Ownership is taken before the
  // result is checked, so neither return leaks it.
  OpenSslBytes owner(encoded);
  if (size <= 0 || encoded == nullptr) return {};
  return {encoded, encoded + size};
}

// The signer's identity: the SHA-256 of its certificate's SubjectPublicKeyInfo,
// so every signature made with one key gives the same 32 bytes, whichever
// certificate carries the key.
std::vector<std::uint8_t> SignerIdentity(X509& signer) {
  unsigned char* encoded = nullptr;
  // X509_get_X509_PUBKEY lends a pointer into the certificate, which must not be freed; only the
  // encoded copy belongs to this function.
  const int size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(&signer), &encoded);
  OpenSslBytes owner(encoded);
  if (size <= 0 || encoded == nullptr) return {};
  const std::optional<Sha256Digest> digest =
      Sha256Of(std::span<const std::uint8_t>(encoded, static_cast<std::size_t>(size)));
  if (!digest) return {};
  return {digest->begin(), digest->end()};
}

// The RSA modulus of the signer's key, big-endian without leading zeros.
std::vector<std::uint8_t> SignerModulus(X509& signer) {
  EVP_PKEY* key = X509_get0_pubkey(&signer);
  BIGNUM* n = nullptr;
  // The key is borrowed from the certificate, while the number is newly allocated because n starts
  // out null. A key without this parameter, such as an elliptic curve key, ends here with an empty
  // result.
  if (key == nullptr || EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) != 1) return {};
  BignumHandle owner(n);
  // BN_num_bytes gives the shortest length that holds the value, which is why no leading zeros
  // appear: a 2048-bit modulus takes exactly 256 bytes.
  std::vector<std::uint8_t> modulus(static_cast<std::size_t>(BN_num_bytes(n)));
  if (modulus.empty() || BN_bn2bin(n, modulus.data()) != static_cast<int>(modulus.size())) return {};
  return modulus;
}

}  // namespace

// Adds up the counters kept per operation code. Calls are counted before their arguments are
// checked, so refused ones are part of the total.
std::uint64_t SignatureServiceCalls::VerifySignedDataTotal() const {
  std::uint64_t total = 0;
  for (std::uint64_t count : VerifySignedData) total += count;
  return total;
}

HostSignatureService::HostSignatureService(unsigned minSignerKeyBits)
    : instance_{.Protocol = {.VerifyPkcs1Signature = &VerifyPkcs1SignatureEntry,
                             .VerifySignedData = &VerifySignedDataEntry,
                             .HashData = &HashDataEntry},
                .Owner = this},
      minSignerKeyBits_(minSignerKeyBits) {
  if (!IsSignerKeyFloor(minSignerKeyBits)) {
    throw std::invalid_argument("HostSignatureService: no signer key floor of " +
                                std::to_string(minSignerKeyBits) + " bits");
  }
}

// Relies on Protocol lying at offset zero of Instance, so that both share one address. Only null
// is detected; any other pointer must be the protocol of a live service.
HostSignatureService* HostSignatureService::FromThis(SignatureServiceProtocol* self) {
  return self == nullptr ? nullptr : reinterpret_cast<Instance*>(self)->Owner;
}

// Passes all elements, in order, to a single SHA-256 computation. The digest buffer is written
// only after that has succeeded, so a refused call leaves it as it was.
EFI_STATUS HostSignatureService::HashData(const EFI_GUID* algorithm, UINTN elementCount,
                                          const VOID* const* elements,
                                          const UINT64* elementSizes, UINT8* digest) {
  ++calls_.HashData;
  ClearErrorsOnReturn clearErrors;
  if (algorithm == nullptr || digest == nullptr) return EFI_INVALID_PARAMETER;
  if (!GuidEquals(*algorithm, EFI_HASH_ALGORITHM_SHA256_GUID)) return EFI_UNSUPPORTED;
  // With a count of zero both arrays may be null, and the digest is then that of no parts at all.
  if (elementCount != 0 && (elements == nullptr || elementSizes == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<std::span<const std::uint8_t>> parts;
  parts.reserve(elementCount);
  for (UINTN i = 0; i < elementCount; ++i) {
    // A null element is accepted if its size is zero and contributes an empty part.
    if (elementSizes[i] != 0 && elements[i] == nullptr) return EFI_INVALID_PARAMETER;
    parts.emplace_back(static_cast<const std::uint8_t*>(elements[i]), elementSizes[i]);
  }
  const std::optional<Sha256Digest> result = Sha256Of(parts);
  if (!result) return EFI_DEVICE_ERROR;
  std::memcpy(digest, result->data(), result->size());
  return EFI_SUCCESS;
}

// Checks a signature over a digest that the caller has already computed. The algorithm identifiers
// are judged before the blobs, so an unknown algorithm gives EFI_UNSUPPORTED even if the sizes are
// wrong too.
EFI_STATUS HostSignatureService::VerifyPkcs1Signature(const CryptoHandle* key,
                                                      const CryptoHandle* hash,
                                                      const UINT8* signature,
                                                      UINTN signatureSize) {
  ++calls_.VerifyPkcs1Signature;
  ClearErrorsOnReturn clearErrors;
  if (key == nullptr || hash == nullptr || signature == nullptr) return EFI_INVALID_PARAMETER;
  if (!GuidEquals(key->AlgorithmGuid, EFI_CERT_RSA2048_GUID) ||
      !GuidEquals(hash->AlgorithmGuid, EFI_HASH_ALGORITHM_SHA256_GUID)) {
    return EFI_UNSUPPORTED;
  }
  // The key blob is the bare 256-byte modulus, not an encoded key. Checking the hash size here is
  // also what permits the fixed 32-byte span below, whose length must match exactly.
  if (key->Blob == nullptr || key->BlobSize != kRsa2048ModulusSize || hash->Blob == nullptr ||
      hash->BlobSize != SHA256_DIGEST_SIZE || signatureSize != kRsa2048ModulusSize) {
    return EFI_INVALID_PARAMETER;
  }
  const PkeyHandle publicKey = RsaKeyFromModulus(
      std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(key->Blob), key->BlobSize));
  // A modulus that yields no key gets the same status as a signature that does not match.
  if (!publicKey) return EFI_SECURITY_VIOLATION;
  const std::span<const std::uint8_t, 32> digest(static_cast<const std::uint8_t*>(hash->Blob), 32);
  return VerifyRsaSha256Signature(*publicKey, digest,
                                  std::span<const std::uint8_t>(signature, signatureSize))
             ? EFI_SUCCESS
             : EFI_SECURITY_VIOLATION;
}

EFI_STATUS HostSignatureService::VerifySignedData(const UINT8* signedData, UINTN signedDataSize,
                                                  const UINT8* trustedCert,
                                                  UINTN trustedCertSize, VOID** data,
                                                  UINT64* dataSize, UINT8 operation) {
  ++calls_.VerifySignedData[operation];
  ClearErrorsOnReturn clearErrors;
  // Null with size zero means that no trusted certificate was given; whether that is acceptable
  // depends on the operation. dataSize is not checked here because the digest algorithm query does
  // not use it.
  if (signedData == nullptr || signedDataSize == 0 || signedDataSize > kMaxDerInputSize ||
      (trustedCert == nullptr && trustedCertSize != 0) || trustedCertSize > kMaxDerInputSize ||
      data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const std::span<const std::uint8_t> signedBytes(signedData, signedDataSize);
  const std::span<const std::uint8_t> trustedBytes(trustedCert, trustedCert ? trustedCertSize : 0);
  switch (operation) {
    // Here *data must already point to a byte of the caller's, which receives 1 or 0. A signer
    // with another digest algorithm is still EFI_SUCCESS, with 0 as the answer.
    case SIGNED_DATA_DIGEST_IS_SHA256: {
      if (*data == nullptr) return EFI_INVALID_PARAMETER;
      const std::unique_ptr<SignedData> decoded = SignedData::Decode(signedBytes);
      if (!decoded) return EFI_SECURITY_VIOLATION;
      *static_cast<UINT8*>(*data) = decoded->SignerDigestsWithSha256() ? 1 : 0;
      return EFI_SUCCESS;
    }
    case SIGNED_DATA_VERIFY:
    case SIGNED_DATA_VERIFY_RETURN_ANCHOR:
    case SIGNED_DATA_IDENTIFY_SIGNER:
    case SIGNED_DATA_RETURN_SIGNER_MODULUS:
      return VerifyAgainstDigest(signedBytes, trustedBytes, data, dataSize, operation);
    default:
      return EFI_UNSUPPORTED;
  }
}

EFI_STATUS HostSignatureService::VerifyAgainstDigest(std::span<const std::uint8_t> signedData,
                                                     std::span<const std::uint8_t> trustedCert,
                                                     VOID** data, UINT64* dataSize,
                                                     UINT8 operation) {
  if (dataSize == nullptr || *data == nullptr || *dataSize != SHA256_DIGEST_SIZE) {
    return EFI_INVALID_PARAMETER;
  }
  const bool needsAnchor =
      operation == SIGNED_DATA_VERIFY || operation == SIGNED_DATA_VERIFY_RETURN_ANCHOR;
  if (needsAnchor && trustedCert.empty()) return EFI_INVALID_PARAMETER;
  // A copy: *Data may designate memory that this call's result overwrites.
  std::array<std::uint8_t, 32> digest{};
  std::memcpy(digest.data(), *data, digest.size());

  X509Handle trusted;
  if (!trustedCert.empty()) {
    trusted = DecodeDerCertificate(trustedCert);
    if (!trusted) return EFI_SECURITY_VIOLATION;
  }
  const std::unique_ptr<SignedData> decoded = SignedData::Decode(signedData);
  if (!decoded) return EFI_SECURITY_VIOLATION;
  X509* signer = VerifySigner(*decoded, digest, trusted.get(), minSignerKeyBits_);
  if (signer == nullptr) return EFI_SECURITY_VIOLATION;
  X509Handle anchor;
  if (trusted) {
    anchor = VerifyChain(*signer, decoded->Certificates(), *trusted);
    if (!anchor) return EFI_SECURITY_VIOLATION;
  }

  std::vector<std::uint8_t> result;
  switch (operation) {
    case SIGNED_DATA_VERIFY:
      return EFI_SUCCESS;  // the digest goes back as it came
    case SIGNED_DATA_VERIFY_RETURN_ANCHOR:
      result = CertificateDer(*anchor);
      break;
    case SIGNED_DATA_IDENTIFY_SIGNER:
      result = SignerIdentity(*signer);
      break;
    default:  // SIGNED_DATA_RETURN_SIGNER_MODULUS
      result = SignerModulus(*signer);
      break;
  }
  if (result.empty()) return EFI_SECURITY_VIOLATION;
  result_ = std::move(result);
  *data = result_.data();
  *dataSize = result_.size();
  return EFI_SUCCESS;
}

// Static, because a protocol slot holds a plain function pointer with the EFIAPI calling
// convention. A null self returns before any object is reached, so such a call is not counted.
EFI_STATUS EFIAPI HostSignatureService::VerifyPkcs1SignatureEntry(
    SignatureServiceProtocol* self, const CryptoHandle* key, const CryptoHandle* hash,
    const UINT8* signature, UINTN signatureSize, UINT32 /*flags: not interpreted*/) {
  HostSignatureService* service = FromThis(self);
  if (service == nullptr) return EFI_INVALID_PARAMETER;
  return service->VerifyPkcs1Signature(key, hash, signature, signatureSize);
}

EFI_STATUS EFIAPI HostSignatureService::VerifySignedDataEntry(
    SignatureServiceProtocol* self, const UINT8* signedData, UINTN signedDataSize,
    const UINT8* trustedCert, UINTN trustedCertSize, VOID** data, UINT64* dataSize,
    UINT8 operation, UINT32 /*flags: not interpreted*/) {
  // The remaining arguments go on as they came; the member function does the checking, so direct
  // calls and protocol calls follow the same rules.
  HostSignatureService* service = FromThis(self);
  if (service == nullptr) return EFI_INVALID_PARAMETER;
  return service->VerifySignedData(signedData, signedDataSize, trustedCert, trustedCertSize, data,
                                   dataSize, operation);
}

EFI_STATUS EFIAPI HostSignatureService::HashDataEntry(SignatureServiceProtocol* self,
                                                      const EFI_GUID* algorithm,
                                                      UINTN elementCount,
                                                      const VOID* const* elements,
                                                      const UINT64* elementSizes, UINT8* digest) {
  HostSignatureService* service = FromThis(self);
  if (service == nullptr) return EFI_INVALID_PARAMETER;
  return service->HashData(algorithm, elementCount, elements, elementSizes, digest);
}

}  // namespace host
