/*
 * Reads expected values straight from the build-time defaults, without going through a booted
 * machine. Both fixture helpers describe a copy of the defaults as an outer store, open the named
 * nested store in it, and then enumerate or look up there. The caller owns the bytes and the outer
 * store, which keeps them alive while the nested store is in use.
 */
#include "tests/variable_smm/startup_fixture.h"

#include "store/store_enumeration.h"
#include "store/store_navigation.h"
#include "store/variable_lookup.h"
#include "store/variable_store.h"

namespace nvtest {
namespace {

// The nested store `image` of the build-time defaults, over a copy of its bytes.
VariableStore BuildTimeNested(const char16_t* image, Bytes& bytes, VariableStore& outer) {
  const std::span<const std::uint8_t> defaults = host::BuildTimeDefaultsImage();
  bytes.assign(defaults.begin(), defaults.end());
  outer = DescribeStore(bytes, STORE_NON_VOLATILE | STORE_DEFAULTS | STORE_CHECK_EARLIER);
  VariableStore nested{};
  // The fatal ASSERT macros need a void function, so a failed open is recorded and execution goes
  // on.
  EXPECT_NE(OpenNestedStore(image, &outer, &nested), nullptr);
  return nested;
}

}  // namespace

std::pair<std::u16string, EFI_GUID> StartUpTest::FirstBuildTimeDefault(const char16_t* image) {
  Bytes bytes;
  VariableStore outer{};
  VariableStore nested = BuildTimeNested(image, bytes, outer);
  // An empty name starts the enumeration. The size passed is in bytes: 1024 for 512 characters.
  std::vector<CHAR16> name(512, 0);
  UINTN size = name.size() * 2;
  EFI_GUID guid{};
  EXPECT_EQ(GetNextVariableInStore(&size, name.data(), &guid, &nested), EFI_SUCCESS);
  return {std::u16string(name.data()), guid};
}

Bytes StartUpTest::BuildTimeDefaultValue(const char16_t* image, const std::u16string& name,
                                         const EFI_GUID& guid) {
  Bytes bytes;
  VariableStore outer{};
  VariableStore nested = BuildTimeNested(image, bytes, outer);
  Bytes value(0x10000);
  // Goes in as the capacity, 65536 bytes, and comes back as the value's length, to which the
  // buffer is then cut.
  UINTN size = value.size();
  EXPECT_EQ(GetVariableFromStore(name.c_str(), &guid, nullptr, &size, value.data(), &nested, nullptr),
            EFI_SUCCESS);
  value.resize(size);
  return value;
}

}  // namespace nvtest
