/*
 * Reads a fixed set of variables through one client and records how each read went.
 * GatherSecureBootFacts takes the mode variable, then the two tables in order, and carries on past
 * failures; FirstFailedRead searches the results in that same order. Read clears what a failed
 * read left behind, so later steps can use the data without asking for the status again.
 */
#include "secure_boot_facts.h"

#include "host/ucs2_text.h"
#include "secureboot/secure_boot_state.h"
#include "uefi/guids.h"
#include "whole_value.h"

namespace nvramctl {

namespace {

struct VariableId {
  // ReadVariableFacts::Name keeps this pointer, so the text must outlive the facts, as a string
  // literal does.
  const char* Name;
  EFI_GUID Guid;
};
constexpr VariableId kStateVariables[] = {
    {"SetupMode", EFI_GLOBAL_VARIABLE},
    {"SecureBoot", EFI_GLOBAL_VARIABLE},
    {"VendorKeys", EFI_GLOBAL_VARIABLE},
};
constexpr VariableId kKeyVariables[] = {
    {"PK", EFI_GLOBAL_VARIABLE},
    {"KEK", EFI_GLOBAL_VARIABLE},
    {"db", EFI_IMAGE_SECURITY_DATABASE_GUID},
    {"dbx", EFI_IMAGE_SECURITY_DATABASE_GUID},
};

// Indexed by the mode byte, so the order carries meaning: 0 is User and 3 is Deployed.
constexpr const char* kModeNames[] = {"User", "Setup", "Audit", "Deployed"};

ReadVariableFacts Read(host::VariableClient& client, const VariableId& id) {
  ReadVariableFacts facts;
  facts.Name = id.Name;
  facts.Guid = id.Guid;
  facts.Status =
      GetWholeValue(client, *host::Utf8ToUcs2(id.Name), id.Guid, &facts.Attributes, &facts.Data);
  // Without this, output from an unsuccessful call could be taken for the variable's value.
  if (!facts.Present()) {
    facts.Attributes = 0;
    facts.Data.clear();
  }
  return facts;
}

}  // namespace

std::optional<std::uint8_t> ReadVariableFacts::Byte() const {
  // A longer value gives nothing instead of its first byte, unlike Mode, which takes the first
  // byte whatever the length.
  if (!Present() || Data.size() != 1) return std::nullopt;
  return Data[0];
}

SecureBootFacts GatherSecureBootFacts(host::VariableClient& client) {
  SecureBootFacts facts;
  facts.DeploymentMode = Read(client, {"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID});
  // The driver takes the first byte of whatever is stored.
  if (facts.DeploymentMode.Present() && !facts.DeploymentMode.Data.empty()) {
    facts.Mode = facts.DeploymentMode.Data[0];
  }
  for (const VariableId& id : kStateVariables) facts.StateVariables.push_back(Read(client, id));
  for (const VariableId& id : kKeyVariables) {
    KeyVariableFacts key{Read(client, id), {}};
    // Needs no Present() test: an absent variable has empty data, which walks to no lists and no
    // fault.
    key.Lists = WalkSignatureLists(key.Variable.Data);
    facts.Keys.push_back(std::move(key));
  }
  return facts;
}

const char* SecureBootModeName(std::uint8_t mode) {
  // The bound comes from the table, so 4 and above give null instead of reading past it.
  return mode < std::size(kModeNames) ? kModeNames[mode] : nullptr;
}

const ReadVariableFacts* FirstFailedRead(const SecureBootFacts& facts) {
  const auto failed = [](const ReadVariableFacts& read) {
    return read.Status != EFI_SUCCESS && read.Status != EFI_NOT_FOUND;
  };
  // The returned pointer refers into the caller's facts and is valid only as long as they are.
  if (failed(facts.DeploymentMode)) return &facts.DeploymentMode;
  for (const ReadVariableFacts& read : facts.StateVariables) {
    if (failed(read)) return &read;
  }
  for (const KeyVariableFacts& key : facts.Keys) {
    if (failed(key.Variable)) return &key.Variable;
  }
  return nullptr;
}

}  // namespace nvramctl
