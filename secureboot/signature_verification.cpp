// The PKCS#7 checks of a time-based write against the platform key, a key
// database or the signer's own identity. The keys are read where they are
// stored; the service does the cryptography.
#include "secureboot/signature_verification.h"

#include "base/base_memory.h"
#include "secureboot/find_variable_data.h"
#include "secureboot/secure_boot_layer_state.h"
#include "secureboot/signature_list_view.h"
#include "uefi/guids.h"
#include "uefi/signature_list.h"

namespace {

constexpr UINT32 kVerifyFlags = 2;

// The variable's stored bytes; false when it is missing or empty.
bool FindKeys(const CHAR16* name, const EFI_GUID* guid, const UINT8** data, UINTN* size) {
  return !EFI_ERROR(FindVariableData(name, guid, nullptr, data, size)) && *data != nullptr &&
         *size != 0;
}

// VerifySignedData with the digest as data in; *result and *resultSize are
// what the service leaves there. The digest goes in afresh on every call.
EFI_STATUS CallVerify(SignatureServiceProtocol* service, const UINT8* signedData,
                      UINTN signedDataSize, const UINT8* trusted, UINTN trustedSize,
                      const UINT8* digest, UINTN digestSize, UINT8 operation,
                      const VOID** result, UINT64* resultSize) {
  VOID* data = const_cast<UINT8*>(digest);  // the service reads the digest, never writes it
  UINT64 size = digestSize;
  const EFI_STATUS status = service->VerifySignedData(service, signedData, signedDataSize,
                                                      trusted, trustedSize, &data, &size,
                                                      operation, kVerifyFlags);
  *result = data;
  *resultSize = size;
  return status;
}

}  // namespace

EFI_STATUS VerifyByPlatformKey(const UINT8* signedData, UINTN signedDataSize, const UINT8* digest,
                               UINTN digestSize) {
  SignatureServiceProtocol* service = gSecureBoot.SignatureService;
  if (service == nullptr) return EFI_UNSUPPORTED;
  const UINT8* keys = nullptr;
  UINTN keysSize = 0;
  SignatureListView list;
  if (!FindKeys(u"PK", &EFI_GLOBAL_VARIABLE, &keys, &keysSize) ||
      !ReadSignatureList(keys, keysSize, &list) || list.EntryCount == 0 ||
      list.EntrySize <= sizeof(EFI_SIGNATURE_DATA)) {
    return EFI_SECURITY_VIOLATION;
  }
  // Only the first entry of the first list is the platform key.
  const UINT8* key = SignatureEntryData(list, 0);
  const UINTN keySize = list.EntrySize - sizeof(EFI_SIGNATURE_DATA);
  const UINT8* trusted = nullptr;
  UINTN trustedSize = 0;
  UINT8 operation = 0;
  if (SignatureListHasType(list, EFI_CERT_RSA2048_GUID)) {
    operation = SIGNED_DATA_RETURN_SIGNER_MODULUS;
  } else if (SignatureListHasType(list, EFI_CERT_X509_GUID)) {
    operation = SIGNED_DATA_VERIFY_RETURN_ANCHOR;
    trusted = key;
    trustedSize = keySize;
  } else {
    return EFI_SECURITY_VIOLATION;
  }
  const VOID* result = nullptr;
  UINT64 resultSize = 0;
  const EFI_STATUS status = CallVerify(service, signedData, signedDataSize, trusted, trustedSize,
                                       digest, digestSize, operation, &result, &resultSize);
  if (EFI_ERROR(status)) return status;
  // A valid signature is not enough: its signer must be the platform key itself.
  if (result == nullptr || resultSize != keySize || CompareMem(result, key, keySize) != 0) {
    return EFI_SECURITY_VIOLATION;
  }
  return status;
}

EFI_STATUS VerifyByKeyDatabase(const CHAR16* databaseName, const EFI_GUID* databaseGuid,
                               const UINT8* signedData, UINTN signedDataSize, const UINT8* digest,
                               UINTN digestSize) {
  SignatureServiceProtocol* service = gSecureBoot.SignatureService;
  if (service == nullptr) return EFI_UNSUPPORTED;
  const UINT8* keys = nullptr;
  UINTN keysSize = 0;
  if (!FindKeys(databaseName, databaseGuid, &keys, &keysSize)) return EFI_SECURITY_VIOLATION;
  // Every certificate in turn is the one trusted certificate; lists of other
  // types, and lists whose entries hold no more than their owner, are passed over.
  SignatureListView list;
  for (UINTN offset = 0; ReadSignatureList(keys + offset, keysSize - offset, &list);
       offset += list.ListSize) {
    if (!SignatureListHasType(list, EFI_CERT_X509_GUID) ||
        list.EntrySize <= sizeof(EFI_SIGNATURE_DATA)) {
      continue;
    }
    for (UINTN i = 0; i < list.EntryCount; ++i) {
      const VOID* unused = nullptr;
      UINT64 unusedSize = 0;
      const EFI_STATUS status =
          CallVerify(service, signedData, signedDataSize, SignatureEntryData(list, i),
                     list.EntrySize - sizeof(EFI_SIGNATURE_DATA), digest, digestSize,
                     SIGNED_DATA_VERIFY, &unused, &unusedSize);
      if (!EFI_ERROR(status)) return status;
    }
  }
  return EFI_SECURITY_VIOLATION;
}

EFI_STATUS IdentifySigner(const UINT8* signedData, UINTN signedDataSize, const UINT8* digest,
                          UINTN digestSize, const UINT8** signerId) {
  SignatureServiceProtocol* service = gSecureBoot.SignatureService;
  if (service == nullptr) return EFI_UNSUPPORTED;
  if (signerId == nullptr) return EFI_INVALID_PARAMETER;
  const VOID* result = nullptr;
  UINT64 resultSize = 0;
  const EFI_STATUS status =
      CallVerify(service, signedData, signedDataSize, nullptr, 0, digest, digestSize,
                 SIGNED_DATA_IDENTIFY_SIGNER, &result, &resultSize);
  if (EFI_ERROR(status)) return status;
  // The caller reads and stores 32 bytes: anything else is no identity.
  if (result == nullptr || resultSize != SHA256_DIGEST_SIZE) return EFI_SECURITY_VIOLATION;
  *signerId = static_cast<const UINT8*>(result);
  return status;
}
