// The digest of a time-based authenticated write, as the signer computed it:
// SHA-256 over name, vendor GUID, attributes, TimeStamp and payload.
#include "secureboot/auth_digest.h"

#include "base/little_endian.h"
#include "secureboot/secure_boot_layer_state.h"
#include "uefi/variable_authentication.h"

namespace {

constexpr UINTN kHashElements = 5;

// Bytes of the name without its terminator.
UINTN NameBytes(const CHAR16* name) {
  UINTN length = 0;
  while (name[length] != 0) ++length;
  return length * sizeof(CHAR16);
}

}  // namespace

EFI_STATUS ComputeAuthDigest(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                             const UINT8* descriptor, UINTN dataSize, UINTN* digestSize) {
  SignatureServiceProtocol* service = gSecureBoot.SignatureService;
  if (service == nullptr) return EFI_UNSUPPORTED;
  if (name == nullptr || guid == nullptr || descriptor == nullptr || digestSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The caller has checked the descriptor; checked again here because the
  // payload's size is derived from it.
  if (dataSize < AUTHENTICATION_2_HEADER_SIZE) return EFI_SECURITY_VIOLATION;
  const UINT32 certLength =
      ReadLe32(descriptor + offsetof(EFI_VARIABLE_AUTHENTICATION_2, AuthInfo.Hdr.dwLength));
  const UINTN certHeader = sizeof(WIN_CERTIFICATE_UEFI_GUID);
  const UINTN timeSize = sizeof(EFI_TIME);
  if (certLength < certHeader || certLength > dataSize - timeSize) return EFI_SECURITY_VIOLATION;
  const UINTN descriptorSize = certLength + timeSize;

  // Only a signer that digests with SHA-256 can have signed the digest below.
  UINT8 isSha256 = 0;
  VOID* answer = &isSha256;
  UINT64 unusedSize = 0;  // neither read nor written by this operation
  const EFI_STATUS status = service->VerifySignedData(
      service, descriptor + AUTHENTICATION_2_HEADER_SIZE, certLength - certHeader, nullptr, 0,
      &answer, &unusedSize, SIGNED_DATA_DIGEST_IS_SHA256, 1);
  if (EFI_ERROR(status)) return status;
  if (answer == nullptr || *static_cast<const UINT8*>(answer) != 1) return EFI_UNSUPPORTED;
  *digestSize = SHA256_DIGEST_SIZE;

  // The attributes as the signer laid them out: a little-endian u32.
  UINT8 attributeBytes[sizeof(UINT32)];
  for (UINTN i = 0; i < sizeof attributeBytes; ++i) {
    attributeBytes[i] = static_cast<UINT8>(attributes >> (8 * i));
  }
  const VOID* const elements[kHashElements] = {
      name, guid, attributeBytes, descriptor, descriptor + descriptorSize,
  };
  const UINT64 sizes[kHashElements] = {
      NameBytes(name), sizeof(EFI_GUID), sizeof attributeBytes, timeSize,
      dataSize - descriptorSize,
  };
  return service->HashData(service, &EFI_HASH_ALGORITHM_SHA256_GUID, kHashElements, elements,
                           sizes, gSecureBoot.WriteDigest);
}
