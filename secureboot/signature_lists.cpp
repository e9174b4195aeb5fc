// ValidateSignatureLists: the accepted signature types, in the order they are
// searched, and the checks of each list.
#include "secureboot/signature_lists.h"

#include "base/base_memory.h"
#include "base/little_endian.h"
#include "secureboot/cert_arena.h"
#include "secureboot/certificate_parser.h"
#include "secureboot/signature_list_view.h"
#include "uefi/signature_list.h"

namespace {

constexpr EFI_GUID kAcceptedTypes[] = {
    EFI_CERT_X509_SHA256_GUID,   EFI_CERT_X509_SHA384_GUID,    EFI_CERT_X509_SHA512_GUID,
    EFI_CERT_SHA256_GUID,        EFI_CERT_X509_GUID,           EFI_CERT_RSA2048_GUID,
    EFI_CERT_RSA2048_SHA256_GUID, EFI_CERT_RSA2048_SHA1_GUID,  EFI_CERT_EXTERNAL_MANAGEMENT_GUID,
};

// The smallest list: its header and one entry of an owner GUID and one byte.
constexpr UINT32 kSmallestList = sizeof(EFI_SIGNATURE_LIST) + sizeof(EFI_GUID) + 1;

bool IsAcceptedType(const SignatureListView& list) {
  for (const EFI_GUID& accepted : kAcceptedTypes) {
    if (SignatureListHasType(list, accepted)) return true;
  }
  return false;
}

// Only the first certificate of an X.509 list is read.
bool FirstCertificateParses(const SignatureListView& list) {
  if (list.EntrySize <= sizeof(EFI_GUID)) return false;
  ArenaReset();
  const bool parsed =
      ParseCertificate(SignatureEntryData(list, 0), list.EntrySize - sizeof(EFI_GUID)) != nullptr;
  ArenaReset();
  return parsed;
}

EFI_STATUS CheckList(const SignatureListView& list) {
  if (!IsAcceptedType(list)) return EFI_INVALID_PARAMETER;
  if (list.ListSize < kSmallestList || list.ListSize > SIGNATURE_LISTS_MAX_SIZE) {
    return EFI_INVALID_PARAMETER;
  }
  if (list.HeaderSize != 0) return EFI_INVALID_PARAMETER;
  if (list.EntrySize == 0 || (list.ListSize - sizeof(EFI_SIGNATURE_LIST)) % list.EntrySize != 0) {
    return EFI_INVALID_PARAMETER;
  }
  // The list holds at least one whole entry: 28 + 17 bytes or more, evenly divided.
  if (SignatureListHasType(list, EFI_CERT_X509_GUID) && !FirstCertificateParses(list)) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS ValidateSignatureLists(const void* payload, UINTN size) {
  if (payload == nullptr || size == 0 || size > SIGNATURE_LISTS_MAX_SIZE) {
    return EFI_SECURITY_VIOLATION;
  }
  const auto* bytes = static_cast<const UINT8*>(payload);
  for (UINTN offset = 0; offset < size;) {
    const UINTN remaining = size - offset;
    SignatureListView list;
    if (!ReadSignatureList(bytes + offset, remaining, &list)) {
      // A whole list shorter than its own header is malformed; anything else
      // is no whole list and ends the walk.
      const bool whole = remaining >= sizeof(EFI_SIGNATURE_LIST) &&
                         ReadLe32(bytes + offset + offsetof(EFI_SIGNATURE_LIST,
                                                            SignatureListSize)) <= remaining;
      if (whole) return EFI_INVALID_PARAMETER;
      return offset == 0 ? EFI_SECURITY_VIOLATION : EFI_SUCCESS;
    }
    const EFI_STATUS status = CheckList(list);
    if (EFI_ERROR(status)) return status;
    offset += list.ListSize;  // at least kSmallestList: the walk moves on
  }
  return EFI_SUCCESS;
}
