/*
 * Builds signed key variable writes and runs them on an emulated machine whose flash keeps its
 * content from boot to boot. A payload from CertificateList or HashList goes through SignedWrite,
 * which adds time and signature, and then through Set to the driver. Boot must succeed before Set
 * or Read is used. Read collects the variables and the mode into one value that tests can compare,
 * and Describe turns it into text for failure messages.
 */
#include "tests/crash/key_platform.h"

#include <cstdio>

#include "secureboot/secure_boot_layer_state.h"
#include "secureboot/secure_boot_state.h"
#include "tests/support/store_fixture.h"
#include "uefi/guids.h"
#include "uefi/signature_list.h"

namespace crash {
namespace {

// Two regions of 64 KiB: room for the keys, small enough for a sweep.
constexpr UINT64 kKeyRegionSize = 0x10000;

// Lists show only their size, so two different lists of equal length give the same text; compare
// the KeyState values to tell them apart.
std::string Summary(const std::optional<Bytes>& value) {
  if (!value) return "absent";
  char text[48];
  std::snprintf(text, sizeof text, "%zu bytes", value->size());
  return value->size() == 1 ? "value " + std::to_string((*value)[0]) : text;
}

}  // namespace

const TestKeys& Keys() {
  // Made on the first call, so a program that never asks for keys generates none.
  static const TestKeys keys;
  return keys;
}

Bytes CertificateList(const test_pki::Identity& identity) {
  return sigtest::SignatureList(EFI_CERT_X509_GUID, {test_pki::CertificateDer(*identity.Certificate)});
}

Bytes HashList(std::uint32_t first, std::uint32_t count) {
  std::vector<Bytes> hashes;
  for (std::uint32_t i = 0; i < count; ++i) {
    Bytes hash(32, 0x5A);
    // The number fills the first four bytes, lowest first: 258 gives 02 01 00 00, then 28 bytes of
    // 0x5A. Lists with overlapping ranges therefore share hashes.
    for (int b = 0; b < 4; ++b) hash[b] = static_cast<std::uint8_t>((first + i) >> (8 * b));
    hashes.push_back(hash);
  }
  return sigtest::SignatureList(EFI_CERT_SHA256_GUID, hashes);
}

// Second 90061 is one day, one hour, one minute and one second, giving 2 March 01:01:01. Values
// must stay below 2678400 to remain in March. The last nine bytes stay zero, as UEFI requires of
// the unused time fields in an authenticated write.
Bytes TimeStampAt(std::uint32_t second) {
  Bytes time(16, 0);
  time[0] = 2025 & 0xFF;
  time[1] = 2025 >> 8;
  time[2] = 3;                                          // March
  time[3] = static_cast<std::uint8_t>(1 + second / 86400);  // up to the 31st
  time[4] = static_cast<std::uint8_t>(second / 3600 % 24);
  time[5] = static_cast<std::uint8_t>(second / 60 % 60);
  time[6] = static_cast<std::uint8_t>(second % 60);
  return time;
}

Bytes SignedWrite(std::u16string_view name, const EFI_GUID& guid, UINT32 attributes,
                  std::uint32_t second, const Bytes& payload, const test_pki::Identity& signer) {
  // The same time enters the signed bytes and the descriptor. Name, GUID and attributes are signed
  // too, so Set must be called with the same ones or the signature will not match.
  const Bytes time = TimeStampAt(second);
  const Bytes signedData = test_pki::SignDetached(
      signer, sigtest::SignedBytes(name, guid, attributes, time, payload), {.SignedAttributes = false});
  return sigtest::TimeBasedData(time, signedData, payload);
}

std::string Describe(const KeyState& state) {
  return "PK " + Summary(state.Pk) + ", KEK " + Summary(state.Kek) + ", db " + Summary(state.Db) +
         ", dbx " + Summary(state.Dbx) + ", DeploymentModeNv " + Summary(state.DeploymentModeNv) +
         ", SetupMode " + Summary(state.SetupMode) + ", mode " + std::to_string(state.Mode);
}

KeyPlatform::KeyPlatform() {
  host::BootOptions options;
  options.RegionSize = kKeyRegionSize;
  options.SmramSize = UINTN{2} << 20;
  // Each object is built on the one before, and members are destroyed in reverse, so the flash
  // outlives the machine and the client.
  flash_ = std::make_unique<host::NorFlash>(2 * kKeyRegionSize);
  machine_ = std::make_unique<host::BootedMachine>(*flash_, options);
  client_ = std::make_unique<host::VariableClient>(*machine_);
}

void KeyPlatform::Boot() {
  const EFI_STATUS status = machine_->Boot();
  // A failed assertion only leaves this function; callers that must stop need
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(nvtest::StatusText(EFI_SUCCESS), nvtest::StatusText(status)) << "boot";
}

KeyState KeyPlatform::Read() {
  auto get = [&](const std::u16string& name, const EFI_GUID& guid) -> std::optional<Bytes> {
    Bytes data;
    // Any status but success reads as absent, whatever the reason.
    if (client_->Get(name, guid, nullptr, &data) != EFI_SUCCESS) return std::nullopt;
    return data;
  };
  KeyState state;
  state.Pk = get(u"PK", EFI_GLOBAL_VARIABLE);
  state.Kek = get(u"KEK", EFI_GLOBAL_VARIABLE);
  state.Db = get(u"db", EFI_IMAGE_SECURITY_DATABASE_GUID);
  state.Dbx = get(u"dbx", EFI_IMAGE_SECURITY_DATABASE_GUID);
  state.DeploymentModeNv = get(u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID);
  state.SetupMode = get(u"SetupMode", EFI_GLOBAL_VARIABLE);
  // Taken from the driver's state in memory, not from a variable, so it can be compared with the
  // stored DeploymentModeNv.
  state.Mode = gSecureBoot.SecureBootState;
  return state;
}

EFI_STATUS KeyPlatform::Set(std::u16string_view name, const EFI_GUID& guid, UINT32 attributes,
                            const Bytes& data) {
  // The status is returned unchecked, so a test can also expect a refusal.
  return client_->Set(std::u16string(name), guid, attributes, data);
}

}  // namespace crash
