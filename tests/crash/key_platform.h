// A booted platform for the crash tests of the secure boot keys: a machine
// booted through the driver's entry point on a flash part that outlives its
// boots, keys made at test time, and the signed writes of "PK", "KEK" and the
// signature databases as a key tool would hand them in.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "host/boot/booted_machine.h"
#include "host/boot/variable_client.h"
#include "tests/secureboot/auth_descriptors.h"
#include "tests/support/test_pki.h"
#include "uefi/variable_attributes.h"

namespace crash {

using Bytes = std::vector<std::uint8_t>;

// Every write of a key variable carries these.
inline constexpr UINT32 kKeyAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                         EFI_VARIABLE_RUNTIME_ACCESS |
                                         EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;

// The keys of one test program, made once: the platform key, a KEK, the
// certificate enrolled in db and one that is appended to it.
struct TestKeys {
  test_pki::Identity Pk = test_pki::MakeRoot("crash PK");
  test_pki::Identity Kek = test_pki::MakeRoot("crash KEK");
  test_pki::Identity Db = test_pki::MakeRoot("crash db");
  test_pki::Identity NewDb = test_pki::MakeRoot("crash db appended");
};
const TestKeys& Keys();

// An EFI_SIGNATURE_LIST holding the certificate of `identity`.
Bytes CertificateList(const test_pki::Identity& identity);
// An EFI_CERT_SHA256_GUID list of `count` hashes numbered from `first`.
Bytes HashList(std::uint32_t first, std::uint32_t count);

// An EFI_TIME in 2025, `second` seconds after the start of 1 March: every
// write of a test takes a later `second` than the one before.
Bytes TimeStampAt(std::uint32_t second);

// The data of a time-based write of (name, guid) with `attributes`, signed by
// `signer` over the digest the driver computes.
Bytes SignedWrite(std::u16string_view name, const EFI_GUID& guid, UINT32 attributes,
                  std::uint32_t second, const Bytes& payload, const test_pki::Identity& signer);

// What the platform's keys and mode read as after a boot.
struct KeyState {
  std::optional<Bytes> Pk, Kek, Db, Dbx;
  std::optional<Bytes> DeploymentModeNv;
  std::optional<Bytes> SetupMode;
  UINT32 Mode = 0;  // the driver's secure boot state
  bool operator==(const KeyState&) const = default;
};
std::string Describe(const KeyState& state);

class KeyPlatform {
 public:
  KeyPlatform();

  host::NorFlash& Flash() { return *flash_; }
  host::BootedMachine& Machine() { return *machine_; }
  host::VariableClient& Client() { return *client_; }

  // Powers the machine on on what flash holds; a failed boot is a gtest failure.
  void Boot();
  // Reads the keys and the mode through communication SMIs.
  KeyState Read();

  EFI_STATUS Set(std::u16string_view name, const EFI_GUID& guid, UINT32 attributes,
                 const Bytes& data);

 private:
  std::unique_ptr<host::NorFlash> flash_;
  std::unique_ptr<host::BootedMachine> machine_;
  std::unique_ptr<host::VariableClient> client_;
};

}  // namespace crash
