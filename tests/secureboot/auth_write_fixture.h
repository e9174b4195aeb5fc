// Fixture for authenticated writes through the booted platform's SetVariable:
// keys made once per process, timestamps that move forward with every write,
// and the data of signed, unsigned and count-based writes as a caller lays it
// out.
#pragma once

#include <gtest/gtest.h>

#include "secureboot/secure_boot_layer_state.h"
#include "store/variable_auth_info.h"
#include "store/variable_lookup.h"
#include "tests/secureboot/auth_descriptors.h"
#include "tests/secureboot/secure_boot_machine.h"
#include "tests/support/test_pki.h"
#include "uefi/variable_attributes.h"

namespace sbtest {

using test_pki::Identity;

inline constexpr UINT32 kTimeBased = EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
inline constexpr UINT32 kAppend = EFI_VARIABLE_APPEND_WRITE;
inline constexpr UINT32 kAuthNvBsRt = kNvBsRt | kTimeBased;
inline constexpr EFI_GUID kImageSecurity = EFI_IMAGE_SECURITY_DATABASE_GUID;

// Made once per process: key generation is the slow part.
struct AuthKeys {
  Identity PlatformKey = test_pki::MakeRoot("Write Test PK");
  Identity KekAuthority = test_pki::MakeRoot("Write Test KEK");
  Identity KekSigner = test_pki::MakeIssued(KekAuthority, "Write Test KEK Signer");
  Identity Other = test_pki::MakeRoot("Write Test Other");
  Identity First = test_pki::MakeRoot("Write Test First Signer");
  Identity Second = test_pki::MakeRoot("Write Test Second Signer");
};

inline const AuthKeys& Keys() {
  static const AuthKeys keys;
  return keys;
}

inline Bytes Der(const Identity& identity) {
  return test_pki::CertificateDer(*identity.Certificate);
}

// An EFI_TIME; the pads and zone fields 0.
inline Bytes Time(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour = 0,
                  std::uint8_t minute = 0, std::uint8_t second = 0) {
  Bytes time(16, 0);
  time[0] = static_cast<std::uint8_t>(year);
  time[1] = static_cast<std::uint8_t>(year >> 8);
  time[2] = month;
  time[3] = day;
  time[4] = hour;
  time[5] = minute;
  time[6] = second;
  return time;
}

// Seconds since 1970 of a Time() from 2000 to 2099 (the stored AuthStamp).
inline UINT64 Seconds(const Bytes& time) {
  std::tm tm{};
  tm.tm_year = (time[0] | time[1] << 8) - 1900;
  tm.tm_mon = time[2] - 1;
  tm.tm_mday = time[3];
  tm.tm_hour = time[4];
  tm.tm_min = time[5];
  tm.tm_sec = time[6];
  return static_cast<UINT64>(timegm(&tm));
}

inline Bytes X509List(const std::vector<const Identity*>& identities) {
  std::vector<Bytes> lists;
  for (const Identity* identity : identities) {
    lists.push_back(sigtest::SignatureList(EFI_CERT_X509_GUID, {Der(*identity)}));
  }
  return sigtest::Concat(lists);
}

inline Bytes HashList(const std::vector<std::uint8_t>& tags) {
  std::vector<Bytes> hashes;
  for (const std::uint8_t tag : tags) hashes.push_back(Bytes(32, tag));
  return sigtest::SignatureList(EFI_CERT_SHA256_GUID, hashes);
}

class AuthWriteTest : public SecureBootMachineTest {
 protected:
  // A time later than every one handed out before.
  Bytes NextTime() {
    ++minutes_;
    return Time(2025, 3, 1 + static_cast<std::uint8_t>(minutes_ / 1440),
                static_cast<std::uint8_t>(minutes_ / 60 % 24), static_cast<std::uint8_t>(minutes_ % 60));
  }

  // The data of a time-based write signed by `signer` over what SetVariable
  // digests for (name, guid, attributes).
  static Bytes Signed(const std::u16string& name, const EFI_GUID& guid, UINT32 attributes,
                      const Bytes& time, const Bytes& payload, const Identity& signer) {
    const Bytes certData = test_pki::SignDetached(
        signer, sigtest::SignedBytes(name, guid, attributes, time, payload));
    return sigtest::TimeBasedData(time, certData, payload);
  }
  // A well-formed descriptor whose CertData is no signature at all.
  static Bytes Unsigned(const Bytes& time, const Bytes& payload) {
    return sigtest::TimeBasedData(time, Bytes{0x30, 0x00}, payload);
  }

  EFI_STATUS SetSigned(const std::u16string& name, const EFI_GUID& guid, UINT32 attributes,
                       const Bytes& payload, const Identity& signer) {
    return Set(name, guid, attributes, Signed(name, guid, attributes, NextTime(), payload, signer));
  }
  EFI_STATUS SetUnsigned(const std::u16string& name, const EFI_GUID& guid, UINT32 attributes,
                         const Bytes& payload) {
    return Set(name, guid, attributes, Unsigned(NextTime(), payload));
  }

  // Setup mode: a stored "DeploymentModeNv" of 1 and no PK.
  void BootInSetupMode() {
    ASSERT_NO_FATAL_FAILURE(
        BootOnStoredRecords([](nvimage::StoreImageBuilder& b) { StoreMode(b, SECURE_BOOT_SETUP); }));
    ASSERT_EQ(gSecureBoot.SecureBootState, SECURE_BOOT_SETUP);
  }

  // Setup mode, then the PK enrolled: User mode.
  void BootAndEnrolPlatformKey() {
    ASSERT_NO_FATAL_FAILURE(BootInSetupMode());
    ASSERT_EQ(SetUnsigned(u"PK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, X509List({&Keys().PlatformKey})),
              EFI_SUCCESS);
    ASSERT_EQ(gSecureBoot.SecureBootState, SECURE_BOOT_USER);
  }

  // User mode with the PK, and a KEK of the KEK authority signed by it.
  void BootWithKek() {
    ASSERT_NO_FATAL_FAILURE(BootAndEnrolPlatformKey());
    ASSERT_EQ(SetSigned(u"KEK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, X509List({&Keys().KekAuthority}),
                        Keys().PlatformKey),
              EFI_SUCCESS);
  }

  // What the records of (name, guid) keep of its authentication.
  static VariableAuthInfo StoredAuth(const CHAR16* name, const EFI_GUID& guid) {
    UINTN nameSize = 0;
    NvarRecord* head = nullptr;
    NvarRecord* current = nullptr;
    VariableStore* store = nullptr;
    VariableAuthInfo info{};
    if (FindVariable(name, &guid, &nameSize, &head, &current, &store, nullptr, nullptr, nullptr)) {
      GetVariableAuthInfo(head, store, &info);
    }
    return info;
  }
  static UINT64 StoredStamp(const CHAR16* name, const EFI_GUID& guid) {
    const VariableAuthInfo info = StoredAuth(name, guid);
    UINT64 stamp = 0;
    for (int i = 7; i >= 0; --i) stamp = stamp << 8 | info.AuthStamp[i];
    return stamp;
  }

  Bytes FlashNow() { return Machine().Flash().Snapshot(); }

 private:
  int minutes_ = 0;
};

}  // namespace sbtest
