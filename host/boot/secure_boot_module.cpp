#include "host/boot/secure_boot_module.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "secureboot/secure_boot_layer_state.h"
#include "secureboot/secure_boot_setup.h"
#include "secureboot/secure_boot_state.h"
#include "uefi/guids.h"
#include "uefi/signature_list.h"
#include "uefi/smm_variable.h"
#include "uefi/variable_attributes.h"

namespace host {
namespace {

constexpr UINT32 kBsRt = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kAuthenticated =
    EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;

// What each mode publishes, by its value in "DeploymentModeNv".
struct ModeFacts {
  UINT8 SetupMode;
  bool Enforcing;  // the platform key is in force: "SecureBoot" may be 1
};
constexpr ModeFacts kModes[] = {
    /* SECURE_BOOT_USER */ {0, true},
    /* SECURE_BOOT_SETUP */ {1, false},
    /* SECURE_BOOT_AUDIT */ {1, false},
    /* SECURE_BOOT_DEPLOYED */ {0, true},
};

// Byte 0 of "SecureBootSetup": setup's Secure Boot option, 1 on.
constexpr std::size_t kSecureBootOptionByte = 0;
constexpr UINT8 kSecureBootOptionOn = 1;

constexpr EFI_GUID kSupportedSignatures[] = {
    EFI_CERT_SHA256_GUID, EFI_CERT_RSA2048_GUID,     EFI_CERT_RSA2048_SHA256_GUID,
    EFI_CERT_X509_GUID,   EFI_CERT_X509_SHA256_GUID,
};

struct Stored {
  UINT32 Attributes = 0;
  std::vector<std::uint8_t> Data;
};

class SmmVariables {
 public:
  explicit SmmVariables(EFI_SMM_VARIABLE_PROTOCOL& protocol) : protocol_(protocol) {}

  // The variable's attributes and value, or nullopt when it cannot be read.
  std::optional<Stored> Read(const std::u16string& name, const EFI_GUID& guid) {
    std::u16string terminated = name;
    EFI_GUID vendor = guid;
    Stored stored;
    UINTN size = 0;
    EFI_STATUS status =
        protocol_.SmmGetVariable(terminated.data(), &vendor, &stored.Attributes, &size, nullptr);
    if (status == EFI_BUFFER_TOO_SMALL) {
      stored.Data.resize(size);
      status = protocol_.SmmGetVariable(terminated.data(), &vendor, &stored.Attributes, &size,
                                        stored.Data.data());
    }
    if (EFI_ERROR(status)) return std::nullopt;
    stored.Data.resize(size);
    return stored;
  }

  EFI_STATUS Publish(const std::u16string& name, std::vector<std::uint8_t> data) {
    std::u16string terminated = name;
    EFI_GUID vendor = EFI_GLOBAL_VARIABLE;
    return protocol_.SmmSetVariable(terminated.data(), &vendor, kBsRt, data.size(), data.data());
  }

 private:
  EFI_SMM_VARIABLE_PROTOCOL& protocol_;
};

// The mode as the driver keeps it: User when it has stored none.
UINT32 StoredMode(SmmVariables& variables) {
  const std::optional<Stored> mode = variables.Read(u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID);
  return mode && !mode->Data.empty() ? UINT32{mode->Data[0]} : UINT32{SECURE_BOOT_USER};
}

bool PlatformKeyEnrolled(SmmVariables& variables) {
  const std::optional<Stored> key = variables.Read(u"PK", EFI_GLOBAL_VARIABLE);
  return key && (key->Attributes & kAuthenticated) != 0;
}

bool SecureBootOptionOn(SmmVariables& variables) {
  const std::optional<Stored> setup = variables.Read(u"SecureBootSetup", SECURE_BOOT_SETUP_GUID);
  return setup && setup->Data.size() > kSecureBootOptionByte &&
         setup->Data[kSecureBootOptionByte] == kSecureBootOptionOn;
}

std::vector<std::uint8_t> SupportedSignatures() {
  std::vector<std::uint8_t> bytes;
  for (const EFI_GUID& guid : kSupportedSignatures) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(&guid);
    bytes.insert(bytes.end(), first, first + sizeof(guid));
  }
  return bytes;
}

}  // namespace

EFI_STATUS RunSecureBootModule(SmmPlatform& platform) {
  void* interface = nullptr;
  if (EFI_ERROR(platform.Protocols().LocateProtocol(&EFI_SMM_VARIABLE_PROTOCOL_GUID, nullptr,
                                                     &interface)) ||
      interface == nullptr) {
    return EFI_NOT_FOUND;
  }
  SmmVariables variables(*static_cast<EFI_SMM_VARIABLE_PROTOCOL*>(interface));
  const UINT32 mode = StoredMode(variables);
  const ModeFacts* facts = mode < std::size(kModes) ? &kModes[mode] : nullptr;
  const bool enforcing = facts != nullptr && facts->Enforcing && PlatformKeyEnrolled(variables) &&
                         SecureBootOptionOn(variables);

  EFI_STATUS first = EFI_SUCCESS;
  const auto note = [&first](EFI_STATUS status) {
    if (!EFI_ERROR(first)) first = status;
  };
  note(variables.Publish(u"SecureBoot", {static_cast<std::uint8_t>(enforcing ? 1 : 0)}));
  if (facts != nullptr && !variables.Read(u"SetupMode", EFI_GLOBAL_VARIABLE)) {
    note(variables.Publish(u"SetupMode", {facts->SetupMode}));
  }
  note(variables.Publish(u"SignatureSupport", SupportedSignatures()));
  return first;
}

}  // namespace host
