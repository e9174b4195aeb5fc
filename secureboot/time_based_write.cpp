// TimeBasedWrite in its steps: the descriptor, the freshness of its
// TimeStamp, the key that must have signed it, then the payload's signature
// lists.
#include "secureboot/time_based_write.h"

#include "base/base_memory.h"
#include "base/little_endian.h"
#include "secureboot/auth_digest.h"
#include "secureboot/duplicate_signatures.h"
#include "secureboot/efi_time_seconds.h"
#include "secureboot/key_variable_class.h"
#include "secureboot/secure_boot_layer_state.h"
#include "secureboot/secure_boot_setup.h"
#include "secureboot/secure_boot_state.h"
#include "secureboot/signature_lists.h"
#include "secureboot/signature_verification.h"
#include "uefi/guids.h"
#include "uefi/variable_attributes.h"
#include "uefi/variable_authentication.h"

namespace {

// The descriptor's PKCS#7 SignedData and the digest of the write it signs.
struct SignedWrite {
  const UINT8* CertData;
  UINTN CertSize;
  const UINT8* Digest;
  UINTN DigestSize;
};

// dwLength is checked against the data before the descriptor's size is
// formed, so that size never wraps and never reaches past the data.
EFI_STATUS ReadDescriptor(const UINT8* data, UINTN size, UINTN* descriptorSize) {
  if (size < AUTHENTICATION_2_HEADER_SIZE) return EFI_SECURITY_VIOLATION;
  const UINT32 certLength =
      ReadLe32(data + offsetof(EFI_VARIABLE_AUTHENTICATION_2, AuthInfo.Hdr.dwLength));
  if (certLength < sizeof(WIN_CERTIFICATE_UEFI_GUID) || certLength > size - sizeof(EFI_TIME)) {
    return EFI_SECURITY_VIOLATION;
  }
  const UINT16 certType =
      ReadLe16(data + offsetof(EFI_VARIABLE_AUTHENTICATION_2, AuthInfo.Hdr.wCertificateType));
  if (certType != WIN_CERT_TYPE_EFI_GUID ||
      CompareMem(data + offsetof(EFI_VARIABLE_AUTHENTICATION_2, AuthInfo.CertType),
                 &EFI_CERT_TYPE_PKCS7_GUID, sizeof(EFI_GUID)) != 0) {
    return EFI_SECURITY_VIOLATION;
  }
  *descriptorSize = UINTN{certLength} + sizeof(EFI_TIME);
  return EFI_SUCCESS;
}

bool AllZero(const UINT8* bytes, UINTN size) {
  for (UINTN i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// The AuthStamp the write leaves: an append keeps the larger of its time and
// the stored one; any other write must be strictly newer, with its pads and
// zone fields 0.
EFI_STATUS NextStamp(const UINT8* timeStamp, bool append, bool exists, UINT64 stored,
                     UINT64* stamp) {
  EFI_TIME time;
  CopyMem(&time, timeStamp, sizeof(time));
  UINT64 seconds = 0;
  if (EFI_ERROR(EfiTimeToSeconds(&time, &seconds))) {
    // Only the all-zero date stands for time 0 in a plain write.
    if (!append && !AllZero(timeStamp, offsetof(EFI_TIME, Pad1))) return EFI_SECURITY_VIOLATION;
    seconds = 0;
  }
  if (append) {
    *stamp = exists && stored > seconds ? stored : seconds;
    return EFI_SUCCESS;
  }
  if (!AllZero(timeStamp + offsetof(EFI_TIME, Pad1), sizeof(EFI_TIME) - offsetof(EFI_TIME, Pad1))) {
    return EFI_SECURITY_VIOLATION;
  }
  if (exists && seconds <= stored) return EFI_SECURITY_VIOLATION;
  *stamp = seconds;
  return EFI_SUCCESS;
}

EFI_STATUS ByPlatformKey(const SignedWrite& w) {
  return VerifyByPlatformKey(w.CertData, w.CertSize, w.Digest, w.DigestSize);
}

EFI_STATUS ByKek(const SignedWrite& w) {
  return VerifyByKeyDatabase(u"KEK", &EFI_GLOBAL_VARIABLE, w.CertData, w.CertSize, w.Digest,
                             w.DigestSize);
}

EFI_STATUS ByDbr(const SignedWrite& w) {
  return VerifyByKeyDatabase(u"dbr", &EFI_IMAGE_SECURITY_DATABASE_GUID, w.CertData, w.CertSize,
                             w.Digest, w.DigestSize);
}

using KeyCheck = EFI_STATUS (*)(const SignedWrite&);

// The keys that may sign each class of key variable, in the order they are
// tried; indexed by KeyVariableClass.
constexpr KeyCheck kKeyChecks[][4] = {
    {ByPlatformKey, nullptr},                // PK
    {ByPlatformKey, nullptr},                // KEK
    {ByKek, ByPlatformKey, nullptr},         // signature databases
    {ByDbr, ByKek, ByPlatformKey, nullptr},  // OS recovery
};
static_assert(sizeof(kKeyChecks) / sizeof(kKeyChecks[0]) == KEY_CLASS_PRIVATE);

EFI_STATUS VerifyKeyVariable(KeyVariableClass keyClass, const SignedWrite& w) {
  for (const KeyCheck check : kKeyChecks[keyClass]) {
    if (check == nullptr) break;
    if (!EFI_ERROR(check(w))) return EFI_SUCCESS;
  }
  return EFI_SECURITY_VIOLATION;
}

// A private variable is bound to the identity of the signer that created it.
EFI_STATUS VerifyPrivate(const SignedWrite& w, bool exists, VariableAuthInfo* authInfo) {
  const UINT8* signer = nullptr;
  if (EFI_ERROR(IdentifySigner(w.CertData, w.CertSize, w.Digest, w.DigestSize, &signer))) {
    return EFI_SECURITY_VIOLATION;
  }
  if (exists && CompareMem(signer, authInfo->AuthDigest, AUTH_DIGEST_SIZE) != 0) {
    return EFI_SECURITY_VIOLATION;
  }
  CopyMem(authInfo->AuthDigest, signer, AUTH_DIGEST_SIZE);
  return EFI_SUCCESS;
}

EFI_STATUS VerifySignature(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                           const UINT8* data, UINTN size, KeyVariableClass keyClass, bool exists,
                           VariableAuthInfo* authInfo) {
  UINTN digestSize = 0;
  if (EFI_ERROR(ComputeAuthDigest(name, guid, attributes, data, size, &digestSize))) {
    return EFI_SECURITY_VIOLATION;
  }
  const UINT32 certLength =
      ReadLe32(data + offsetof(EFI_VARIABLE_AUTHENTICATION_2, AuthInfo.Hdr.dwLength));
  const SignedWrite w{
      .CertData = data + AUTHENTICATION_2_HEADER_SIZE,
      .CertSize = certLength - sizeof(WIN_CERTIFICATE_UEFI_GUID),
      .Digest = gSecureBoot.WriteDigest,
      .DigestSize = digestSize,
  };
  if (keyClass == KEY_CLASS_PRIVATE) return VerifyPrivate(w, exists, authInfo);
  return VerifyKeyVariable(keyClass, w);
}

}  // namespace

EFI_STATUS TimeBasedWrite(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                          void** data, UINTN* dataSize, const void* existingData,
                          UINTN existingSize, VariableAuthInfo* authInfo) {
  auto* bytes = static_cast<UINT8*>(*data);
  const UINTN size = *dataSize;
  UINTN descriptorSize = 0;
  EFI_STATUS status = ReadDescriptor(bytes, size, &descriptorSize);
  if (EFI_ERROR(status)) return status;

  const bool exists = existingData != nullptr;
  const bool append = (attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  const bool unlocked = IsKeyManagementUnlocked();
  // Setup's key management deletes a variable with the bare descriptor.
  const bool keepStamp = unlocked && exists && size == descriptorSize;
  const UINT64 stored = exists ? ReadLe64(authInfo->AuthStamp) : 0;
  UINT64 stamp = stored;
  if (!keepStamp) {
    status = NextStamp(bytes, append, exists, stored, &stamp);
    if (EFI_ERROR(status)) return status;
    WriteLe64(authInfo->AuthStamp, stamp);
  }

  const KeyVariableClass keyClass = ClassifyKeyVariable(name, guid);
  bool verify = !keepStamp;
  if (keyClass != KEY_CLASS_PRIVATE) {
    if ((attributes & EFI_VARIABLE_NON_VOLATILE) == 0) return EFI_INVALID_PARAMETER;
    // In Setup mode and under setup's key management the keys are written
    // without a signature.
    verify = IsPlatformKeyEnrolled() && !unlocked;
  }
  if (verify) {
    status = VerifySignature(name, guid, attributes, bytes, size, keyClass, exists, authInfo);
    if (EFI_ERROR(status)) return status;
  }

  UINT8* payload = bytes + descriptorSize;
  UINTN payloadSize = size - descriptorSize;
  if (payloadSize != 0 && keyClass != KEY_CLASS_PRIVATE && keyClass != KEY_CLASS_OS_RECOVERY) {
    status = ValidateSignatureLists(payload, payloadSize);
    if (EFI_ERROR(status)) return status;
    if (append) {
      status = RemoveDuplicateSignatures(payload, &payloadSize, existingData, existingSize);
      if (status == EFI_ALREADY_STARTED) {
        // Nothing new: only a newer timestamp is still worth a record.
        if (stamp == stored) return EFI_ALREADY_STARTED;
        payloadSize = 0;
      } else if (EFI_ERROR(status)) {
        return status;
      }
    }
  }
  *data = payload;
  *dataSize = payloadSize;
  return EFI_SUCCESS;
}
