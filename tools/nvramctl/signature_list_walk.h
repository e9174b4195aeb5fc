// Reading the EFI_SIGNATURE_LISTs of a key variable (PK, KEK, db, dbx, ...)
// for display. The bytes come from whoever wrote the variable, so every size
// is checked against what is left before it is used: the walk stops at the
// first list that does not hold together and says why, and never reads past
// the data it was given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "uefi/efi_guid.h"

namespace nvramctl {

struct SignatureListFacts {
  std::size_t Offset = 0;  // of the list in the variable's data
  EFI_GUID Type{};
  std::uint32_t ListSize = 0;
  std::uint32_t HeaderSize = 0;
  std::uint32_t SignatureSize = 0;
  std::uint64_t Entries = 0;
};

// Where and why the walk stopped before the end of the data.
struct SignatureListFault {
  std::size_t Offset = 0;
  std::string Reason;
};

struct SignatureListWalk {
  std::vector<SignatureListFacts> Lists;  // the whole lists before any fault
  std::uint64_t Entries = 0;              // theirs, added up
  std::optional<SignatureListFault> Fault;
};

// One pass over `data`, list after list.
SignatureListWalk WalkSignatureLists(std::span<const std::uint8_t> data);

// The UEFI name of a signature type without its EFI_CERT_ and _GUID, such as
// "X509" or "SHA256"; null for a type UEFI does not name.
const char* SignatureTypeName(const EFI_GUID& type);

}  // namespace nvramctl
