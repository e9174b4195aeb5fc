// Reading a store back the way the services do, and filling one through the
// driver's own record writers, for tests of the store maintenance code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "store/record_walk.h"
#include "store/store_enumeration.h"
#include "store/variable_auth_info.h"
#include "store/variable_lookup.h"
#include "store/variable_store.h"
#include "store/write_head_record.h"
#include "store/write_update_record.h"
#include "tests/support/store_fixture.h"
#include "uefi/variable_attributes.h"

namespace nvtest {

inline constexpr UINT32 kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// `size` bytes that differ from one seed to the next and are never all 0xFF.
inline Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + 7 * i) & 0x7F;
  return bytes;
}

// The present value of a variable, or nothing when the store lacks it.
inline std::optional<Bytes> ValueOf(const VariableStore& store, const char16_t* name,
                                    const EFI_GUID& guid, UINT32* attributes = nullptr) {
  UINTN size = 0;
  EFI_STATUS status = GetVariableFromStore(name, &guid, nullptr, &size, nullptr, &store, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL && status != EFI_SUCCESS) return std::nullopt;
  Bytes value(size + 1);
  status = GetVariableFromStore(name, &guid, attributes, &size, value.data(), &store, nullptr);
  if (EFI_ERROR(status)) return std::nullopt;
  value.resize(size);
  return value;
}

struct VariableName {
  std::u16string Name;
  EFI_GUID Guid;
  bool operator==(const VariableName& other) const {
    return Name == other.Name && std::memcmp(&Guid, &other.Guid, sizeof Guid) == 0;
  }
};

inline void PrintTo(const VariableName& v, std::ostream* os) {
  *os << Narrow(v.Name) << "/" << GuidText(v.Guid);
}

// Every variable the store enumerates, in record order. Walks a copy of the
// descriptor, so the store's own enumeration cursor is left alone.
inline std::vector<VariableName> VariablesOf(const VariableStore& store) {
  VariableStore walk = store;
  std::vector<VariableName> names;
  std::vector<CHAR16> name(2048, 0);
  EFI_GUID guid{};
  for (;;) {
    UINTN size = name.size() * sizeof(CHAR16);
    if (EFI_ERROR(GetNextVariableInStore(&size, name.data(), &guid, &walk))) break;
    names.push_back({name.data(), guid});
    if (names.size() > 4096) break;  // a store that enumerates forever
  }
  return names;
}

// Valid records of the store in physical order, deleted and update records too.
inline std::size_t ValidRecordCount(const VariableStore& store) {
  std::size_t count = 0;
  NvarRecord* r = store.FirstRecord;
  if (r == nullptr || !IsValidRecord(r, &store)) return 0;
  for (; r != nullptr; r = NextValidRecord(r, &store)) ++count;
  return count;
}

// SetVariable reduced to the record writers: an update record when the store
// holds the variable, else a head record. `attributes` as SetVariable takes them.
inline EFI_STATUS PutVariable(VariableStore& store, const char16_t* name, const EFI_GUID& guid,
                              const Bytes& value, UINT32 attributes = kNvBsRt,
                              const VariableAuthInfo* auth = nullptr) {
  UINTN nameSize = 0;
  NvarRecord* head = FindVariableInStore(name, &guid, &nameSize, &store);
  if (head == nullptr) {
    return WriteHeadRecord(name, &guid, attributes, value.size(), value.data(), &store, nullptr,
                           auth, nullptr, 0);
  }
  return WriteUpdateRecord(head, nameSize, attributes, value.size(), value.data(),
                           FindCurrentRecord(head, &store), auth, &store, store.Ops);
}

}  // namespace nvtest
