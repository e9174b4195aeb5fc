// Time-based authenticated writes made at test time: EFI_VARIABLE_AUTHENTICATION_2
// descriptors whose PKCS#7 signs what the UEFI specification says such a
// write signs (name without its NUL, vendor GUID, attributes, TimeStamp,
// data), and EFI_SIGNATURE_LISTs of one X.509 certificate. Header-only, over
// tests/support/test_pki.h.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_pki.h"
#include "uefi/signature_list.h"
#include "uefi/variable_authentication.h"

namespace nvtest {

using SignedBytes = std::vector<std::uint8_t>;

template <typename T>
void AppendRaw(SignedBytes& out, const T& value) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

// An EFI_TIME of 2025-01-01 at `second` seconds into the day, zones and pads 0.
inline EFI_TIME TimeOfDay(int second) {
  EFI_TIME time{};
  time.Year = 2025;
  time.Month = 1;
  time.Day = 1;
  time.Hour = static_cast<UINT8>(second / 3600);
  time.Minute = static_cast<UINT8>(second / 60 % 60);
  time.Second = static_cast<UINT8>(second % 60);
  return time;
}

// The descriptor and then `data`, signed by `signer` over the write of
// `name` with `attributes` (EFI_VARIABLE_APPEND_WRITE included for an append).
inline SignedBytes SignedVariablePayload(const test_pki::Identity& signer,
                                         const std::u16string& name, const EFI_GUID& guid,
                                         UINT32 attributes, const EFI_TIME& time,
                                         const SignedBytes& data) {
  SignedBytes covered;
  for (char16_t c : name) AppendRaw(covered, c);
  AppendRaw(covered, guid);
  AppendRaw(covered, attributes);
  AppendRaw(covered, time);
  covered.insert(covered.end(), data.begin(), data.end());
  const SignedBytes signedData =
      test_pki::SignDetached(signer, covered, {.SignedAttributes = false});
  EFI_VARIABLE_AUTHENTICATION_2 descriptor{};
  descriptor.TimeStamp = time;
  descriptor.AuthInfo.Hdr.dwLength =
      static_cast<UINT32>(sizeof(WIN_CERTIFICATE_UEFI_GUID) + signedData.size());
  descriptor.AuthInfo.Hdr.wRevision = 0x0200;
  descriptor.AuthInfo.Hdr.wCertificateType = WIN_CERT_TYPE_EFI_GUID;
  descriptor.AuthInfo.CertType = EFI_CERT_TYPE_PKCS7_GUID;
  SignedBytes payload;
  AppendRaw(payload, descriptor);
  payload.insert(payload.end(), signedData.begin(), signedData.end());
  payload.insert(payload.end(), data.begin(), data.end());
  return payload;
}

// One EFI_CERT_X509_GUID list holding the certificate of `identity`.
inline SignedBytes CertificateSignatureList(const test_pki::Identity& identity,
                                            const EFI_GUID& owner) {
  const SignedBytes der = test_pki::CertificateDer(*identity.Certificate);
  const EFI_SIGNATURE_LIST header{EFI_CERT_X509_GUID,
                                  static_cast<UINT32>(sizeof(EFI_SIGNATURE_LIST) + 16 + der.size()),
                                  0, static_cast<UINT32>(16 + der.size())};
  SignedBytes list;
  AppendRaw(list, header);
  AppendRaw(list, owner);
  list.insert(list.end(), der.begin(), der.end());
  return list;
}

}  // namespace nvtest
