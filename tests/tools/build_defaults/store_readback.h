// Reads a defaults store back through the driver's own enumeration and lookup,
// so that encoded images are checked the way the services will see them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "defaults_description.h"
#include "store/store_enumeration.h"
#include "store/variable_lookup.h"
#include "store/variable_store.h"
#include "tests/support/store_fixture.h"

namespace build_defaults {

struct ReadVariable {
  std::u16string Name;
  EFI_GUID Guid;
  UINT32 Attributes;
  Bytes Value;
};

// Every variable of `store` in enumeration order, each read with
// GetVariableFromStore. A failing service call is a test failure.
inline std::vector<ReadVariable> ReadAllVariables(VariableStore* store) {
  std::vector<ReadVariable> out;
  CHAR16 name[256] = {};
  EFI_GUID guid{};
  for (;;) {
    UINTN nameSize = sizeof name;
    const EFI_STATUS status = GetNextVariableInStore(&nameSize, name, &guid, store);
    if (status == EFI_NOT_FOUND) break;
    EXPECT_STATUS(EFI_SUCCESS, status);
    if (status != EFI_SUCCESS) break;
    ReadVariable variable{name, guid, 0, Bytes(0x10000)};
    UINTN dataSize = variable.Value.size();
    EXPECT_STATUS(EFI_SUCCESS, GetVariableFromStore(name, &guid, &variable.Attributes, &dataSize,
                                                    variable.Value.data(), store, nullptr))
        << nvtest::Narrow(variable.Name);
    variable.Value.resize(dataSize);
    out.push_back(std::move(variable));
  }
  return out;
}

// The store holds exactly `expected`, in order, with their attributes and values.
inline void ExpectStoreHolds(VariableStore* store, const std::vector<DefaultVariable>& expected) {
  const std::vector<ReadVariable> read = ReadAllVariables(store);
  ASSERT_EQ(read.size(), expected.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(expected[i].Name + " (line " + std::to_string(expected[i].Line) + ")");
    EXPECT_EQ(nvtest::Narrow(read[i].Name), expected[i].Name);
    EXPECT_GUID(expected[i].Guid, read[i].Guid);
    EXPECT_EQ(read[i].Attributes, expected[i].Attributes);
    EXPECT_EQ(read[i].Value, expected[i].Value);
  }
}

}  // namespace build_defaults
