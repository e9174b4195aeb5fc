// The input of fuzz_auth_write and how its bytes turn into SetVariable
// requests; the seed generator writes inputs with the same definitions.
//
// Byte 0 configures the platform before the requests:
//   bit 0  setup access is granted ("SystemAccess"), so that setup key
//          management is unlocked and key variables go unsigned
//   bit 1  ExitBootServices is signalled first
// Then up to kMaxRequests requests, each a 4-byte head and the data:
//   byte 0      the variable, an index into kFuzzVariables (low three bits)
//   byte 1      the attributes, bit by bit as in AttributesOf
//   bytes 2..3  the data's length, little-endian (cut to what is left)
// The data is what SetVariable is given: for an authenticated write the
// EFI_VARIABLE_AUTHENTICATION_2 descriptor and the payload after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "secureboot/key_variable_class.h"
#include "uefi/guids.h"
#include "uefi/variable_attributes.h"

namespace nvfuzz {

inline constexpr std::uint8_t kGrantSetupAccess = 0x01;
inline constexpr std::uint8_t kExitBootServicesFirst = 0x02;
inline constexpr std::size_t kRequestHeadSize = 4;
inline constexpr std::size_t kMaxRequests = 12;

inline constexpr EFI_GUID kFuzzOwnGuid = MakeGuid("2D3E5B8A-4C61-4F1E-9A07-6B8C1D2E3F40");

struct FuzzVariable {
  const char16_t* Name;
  EFI_GUID Guid;
  KeyVariableClass Class;  // what the driver classifies it as
};

// The variables a request can name: the key variables of an enrolled
// platform, a database that does not exist yet, and variables whose payload
// the driver does not interpret.
inline constexpr FuzzVariable kFuzzVariables[8] = {
    {u"PK", EFI_GLOBAL_VARIABLE, KEY_CLASS_PLATFORM_KEY},
    {u"KEK", EFI_GLOBAL_VARIABLE, KEY_CLASS_KEY_EXCHANGE_KEY},
    {u"db", EFI_IMAGE_SECURITY_DATABASE_GUID, KEY_CLASS_SIGNATURE_DATABASE},
    {u"dbx", EFI_IMAGE_SECURITY_DATABASE_GUID, KEY_CLASS_SIGNATURE_DATABASE},
    {u"dbt", EFI_IMAGE_SECURITY_DATABASE_GUID, KEY_CLASS_SIGNATURE_DATABASE},
    {u"FuzzPrivate", kFuzzOwnGuid, KEY_CLASS_PRIVATE},
    {u"OsRecovery0001", kFuzzOwnGuid, KEY_CLASS_OS_RECOVERY},
    {u"KEK", kFuzzOwnGuid, KEY_CLASS_PRIVATE},
};

enum : std::uint8_t {
  kVariablePk = 0,
  kVariableKek = 1,
  kVariableDb = 2,
  kVariableDbx = 3,
  kVariableDbt = 4,
  kVariablePrivate = 5,
  kVariableOsRecovery = 6,
  kVariableOwnKek = 7,
};

// Attribute byte of a request: bit 0 NV, 1 BS, 2 RT, 3 time-based
// authenticated, 4 APPEND_WRITE, 5 count-based authenticated, 6 hardware
// error record; bit 7 makes the attributes 0 whatever the others say.
inline UINT32 AttributesOf(std::uint8_t bits) {
  if ((bits & 0x80) != 0) return 0;
  static constexpr UINT32 kBits[7] = {
      EFI_VARIABLE_NON_VOLATILE, EFI_VARIABLE_BOOTSERVICE_ACCESS, EFI_VARIABLE_RUNTIME_ACCESS,
      EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, EFI_VARIABLE_APPEND_WRITE,
      EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, EFI_VARIABLE_HARDWARE_ERROR_RECORD};
  UINT32 attributes = 0;
  for (int i = 0; i < 7; ++i) {
    if ((bits & (1u << i)) != 0) attributes |= kBits[i];
  }
  return attributes;
}

// The attribute bytes of the writes the seeds make.
inline constexpr std::uint8_t kSignedWriteBits = 0x0F;   // NV, BS, RT, time-based
inline constexpr std::uint8_t kSignedAppendBits = 0x1F;  // the same and APPEND_WRITE

// Appends one request to an input.
inline void AppendRequest(std::vector<std::uint8_t>& input, std::uint8_t variable,
                          std::uint8_t attributeBits, const std::vector<std::uint8_t>& data) {
  input.push_back(variable);
  input.push_back(attributeBits);
  input.push_back(static_cast<std::uint8_t>(data.size()));
  input.push_back(static_cast<std::uint8_t>(data.size() >> 8));
  input.insert(input.end(), data.begin(), data.end());
}

}  // namespace nvfuzz
