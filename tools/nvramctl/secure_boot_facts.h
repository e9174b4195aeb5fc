// What `secure-boot` shows of the platform's secure boot state, read through
// GetVariable on the booted machine as the operating system reads it: the
// mode the driver keeps in "DeploymentModeNv", the published one-byte state
// variables, and the key variables with their signature lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/boot/variable_client.h"
#include "signature_list_walk.h"

namespace nvramctl {

// One variable as GetVariable answered for it.
struct ReadVariableFacts {
  const char* Name = "";
  EFI_GUID Guid{};
  EFI_STATUS Status = EFI_NOT_FOUND;  // EFI_SUCCESS when present
  std::uint32_t Attributes = 0;
  std::vector<std::uint8_t> Data;

  bool Present() const { return Status == EFI_SUCCESS; }
  // The value of a present one-byte variable.
  std::optional<std::uint8_t> Byte() const;
};

struct KeyVariableFacts {
  ReadVariableFacts Variable;
  SignatureListWalk Lists;  // of a present variable
};

struct SecureBootFacts {
  ReadVariableFacts DeploymentMode;  // "DeploymentModeNv"
  // The mode the driver starts in: the stored byte, User (0) when there is none.
  std::uint8_t Mode = 0;
  std::vector<ReadVariableFacts> StateVariables;  // "SetupMode", "SecureBoot", "VendorKeys"
  std::vector<KeyVariableFacts> Keys;             // "PK", "KEK", "db", "dbx"
  // The smallest RSA signer key the platform's signature service accepts:
  // the platform's own setting, not something GetVariable can tell.
  unsigned MinRsaBits = 0;
};

SecureBootFacts GatherSecureBootFacts(host::VariableClient& client);

// "User", "Setup", "Audit", "Deployed"; null for a byte that names no mode.
const char* SecureBootModeName(std::uint8_t mode);

// The first read that failed with an error other than EFI_NOT_FOUND, or null.
const ReadVariableFacts* FirstFailedRead(const SecureBootFacts& facts);

}  // namespace nvramctl
