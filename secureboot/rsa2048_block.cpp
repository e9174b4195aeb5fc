// The RSA-2048/SHA-256 block of a count-based write, and the digest of its
// public key that binds the variable to that key.
#include "secureboot/rsa2048_block.h"

#include "secureboot/secure_boot_layer_state.h"
#include "uefi/signature_list.h"
#include "uefi/variable_authentication.h"

namespace {

// Serves as the length of both the modulus and the signature, since an RSA signature is as long as
// its modulus.
constexpr UINTN kRsa2048Size = sizeof(EFI_CERT_BLOCK_RSA_2048_SHA256::PublicKey);
constexpr UINT32 kPkcs1Flags = 1;

}  // namespace

EFI_STATUS VerifyRsa2048Block(const UINT8* data, UINTN dataSize, const UINT8* publicKey) {
  SignatureServiceProtocol* service = gSecureBoot.SignatureService;
  if (service == nullptr) return EFI_UNSUPPORTED;
  if (data == nullptr || publicKey == nullptr) return EFI_INVALID_PARAMETER;
  // Must come before the subtraction below, which is unsigned and would wrap to a huge payload
  // size.
  if (dataSize < COUNT_BASED_DESCRIPTOR_SIZE) return EFI_SECURITY_VIOLATION;

  // The signed bytes: the payload, then the MonotonicCount as stored.
  const VOID* const elements[] = {data + COUNT_BASED_DESCRIPTOR_SIZE,
                                  data + offsetof(EFI_VARIABLE_AUTHENTICATION, MonotonicCount)};
  // Paired with `elements` by index. A dataSize of 600 hashes 40 payload bytes and then 8 count
  // bytes; at exactly 560 the payload is empty and the count alone is hashed.
  const UINT64 sizes[] = {dataSize - COUNT_BASED_DESCRIPTOR_SIZE, sizeof(UINT64)};
  // The digest has to be in WriteDigest before the verification below, which reads it through the
  // `hash` handle.
  const EFI_STATUS status = service->HashData(service, &EFI_HASH_ALGORITHM_SHA256_GUID, 2,
                                              elements, sizes, gSecureBoot.WriteDigest);
  if (EFI_ERROR(status)) return status;

  // The handle refers to the caller's key bytes in place, so they must stay unchanged until the
  // call returns. The cast only fits the handle's non-const pointer.
  const CryptoHandle key = {EFI_CERT_RSA2048_GUID, static_cast<UINT32>(kRsa2048Size), 0,
                            const_cast<UINT8*>(publicKey)};
  const CryptoHandle hash = {EFI_HASH_ALGORITHM_SHA256_GUID,
                             static_cast<UINT32>(SHA256_DIGEST_SIZE), 0, gSecureBoot.WriteDigest};
  return service->VerifyPkcs1Signature(
      service, &key, &hash, data + offsetof(EFI_VARIABLE_AUTHENTICATION, CertData.Signature),
      kRsa2048Size, kPkcs1Flags);
}

// Uses a buffer of its own, so the WriteDigest of a preceding VerifyRsa2048Block is kept. The
// early returns leave KeyDigest with its former contents, so a caller must test the status before
// comparing it.
EFI_STATUS DigestPublicKey(const UINT8* publicKey) {
  SignatureServiceProtocol* service = gSecureBoot.SignatureService;
  if (service == nullptr) return EFI_UNSUPPORTED;
  if (publicKey == nullptr) return EFI_INVALID_PARAMETER;
  const VOID* const elements[] = {publicKey};
  const UINT64 sizes[] = {kRsa2048Size};
  return service->HashData(service, &EFI_HASH_ALGORITHM_SHA256_GUID, 1, elements, sizes,
                           gSecureBoot.KeyDigest);
}
