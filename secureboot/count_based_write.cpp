// CountBasedWrite: a stored count-based variable may still be deleted by the
// holder of its key, with a count larger than any it has seen.
#include "secureboot/count_based_write.h"

#include "base/base_memory.h"
#include "base/little_endian.h"
#include "secureboot/key_variable_class.h"
#include "secureboot/rsa2048_block.h"
#include "secureboot/secure_boot_layer_state.h"
#include "uefi/variable_authentication.h"

namespace {

bool IsCertType(const UINT8* at, const EFI_GUID& type) {
  return CompareMem(at, &type, sizeof(EFI_GUID)) == 0;
}

}  // namespace

EFI_STATUS CountBasedWrite(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                           void** data, UINTN* dataSize, const void* existingData,
                           UINTN existingSize, VariableAuthInfo* authInfo) {
  (void)attributes;
  (void)existingData;
  (void)existingSize;
  const auto* descriptor = static_cast<const UINT8*>(*data);
  const UINTN size = *dataSize;
  // The length a time-based descriptor needs first: it holds the certificate
  // header and type, which tell the two apart.
  if (size < AUTHENTICATION_2_HEADER_SIZE ||
      ReadLe16(descriptor + offsetof(EFI_VARIABLE_AUTHENTICATION,
                                     AuthInfo.Hdr.wCertificateType)) != WIN_CERT_TYPE_EFI_GUID ||
      !IsCertType(descriptor + offsetof(EFI_VARIABLE_AUTHENTICATION, AuthInfo.CertType),
                  EFI_CERT_TYPE_RSA2048_SHA256_GUID) ||
      size < COUNT_BASED_DESCRIPTOR_SIZE) {
    return EFI_SECURITY_VIOLATION;
  }
  // The key hierarchy's variables are time-based only.
  if (ClassifyKeyVariable(name, guid) != KEY_CLASS_PRIVATE) return EFI_INVALID_PARAMETER;

  const UINT64 count = ReadLe64(descriptor + offsetof(EFI_VARIABLE_AUTHENTICATION, MonotonicCount));
  if (count <= ReadLe64(authInfo->AuthStamp)) return EFI_SECURITY_VIOLATION;
  WriteLe64(authInfo->AuthStamp, count);

  const UINT8* publicKey =
      descriptor + offsetof(EFI_VARIABLE_AUTHENTICATION, CertData.PublicKey);
  if (EFI_ERROR(VerifyRsa2048Block(descriptor, size, publicKey))) return EFI_SECURITY_VIOLATION;
  // Without the key's digest the stored binding cannot be checked.
  if (EFI_ERROR(DigestPublicKey(publicKey))) return EFI_SECURITY_VIOLATION;
  if (CompareMem(gSecureBoot.KeyDigest, authInfo->AuthDigest, AUTH_DIGEST_SIZE) != 0) {
    return EFI_SECURITY_VIOLATION;
  }
  CopyMem(authInfo->AuthDigest, gSecureBoot.KeyDigest, AUTH_DIGEST_SIZE);

  *data = static_cast<UINT8*>(*data) + COUNT_BASED_DESCRIPTOR_SIZE;
  *dataSize = size - COUNT_BASED_DESCRIPTOR_SIZE;
  return EFI_SUCCESS;
}
