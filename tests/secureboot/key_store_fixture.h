// Key variables ("PK", "KEK", "dbr", ...) placed straight into stores for the
// signature routines to find, and EFI_SIGNATURE_LISTs to put there. Each
// variable gets a read-only store of its own whose image is a heap block that
// ends with the variable's last data byte, so that AddressSanitizer reports
// any read past the data.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "secureboot/secure_boot_layer_state.h"
#include "tests/support/store_fixture.h"
#include "uefi/signature_list.h"

namespace sigtest {

using Bytes = std::vector<std::uint8_t>;

inline constexpr EFI_GUID kOwner = MakeGuid("77FA9ABD-0359-4D32-BD60-28F4E78F784B");

inline void AppendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void AppendGuid(std::vector<std::uint8_t>& out, const EFI_GUID& guid) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&guid);
  out.insert(out.end(), bytes, bytes + sizeof guid);
}

// A list header with the sizes as given, whether they fit or not.
inline std::vector<std::uint8_t> ListHeader(const EFI_GUID& type, std::uint32_t listSize,
                                            std::uint32_t headerSize, std::uint32_t entrySize) {
  std::vector<std::uint8_t> out;
  AppendGuid(out, type);
  AppendLe32(out, listSize);
  AppendLe32(out, headerSize);
  AppendLe32(out, entrySize);
  return out;
}

// A well-formed list: no type header, one entry per element of `entries`,
// which must all have the size of the first.
inline std::vector<std::uint8_t> SignatureList(const EFI_GUID& type,
                                               const std::vector<std::vector<std::uint8_t>>& entries) {
  const std::uint32_t entrySize = static_cast<std::uint32_t>(16 + entries.at(0).size());
  std::vector<std::uint8_t> out = ListHeader(
      type, static_cast<std::uint32_t>(28 + entrySize * entries.size()), 0, entrySize);
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.size() + 16, entrySize);
    AppendGuid(out, kOwner);
    out.insert(out.end(), entry.begin(), entry.end());
  }
  return out;
}

inline std::vector<std::uint8_t> Concat(const std::vector<std::vector<std::uint8_t>>& parts) {
  std::vector<std::uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Fresh store and secure boot state around each test.
class KeyStoreTest : public nvtest::StoreStateTest {
 protected:
  void SetUp() override {
    StoreStateTest::SetUp();
    gSecureBoot = {};
  }
  void TearDown() override {
    gSecureBoot = {};
    StoreStateTest::TearDown();
  }

  // Stores (name, guid) = `data`; returns where the data lies in its image.
  const std::uint8_t* Put(std::u16string_view name, const EFI_GUID& guid,
                          const std::vector<std::uint8_t>& data) {
    const std::size_t recordSize = 10 + sizeof(EFI_GUID) + name.size() + 1 + data.size();
    auto builder = std::make_unique<nvtest::StoreImageBuilder>(recordSize);
    builder->InlineHeadRecord(nvtest::kValid | nvtest::kAsciiName | nvtest::kRuntime, guid, name,
                              data);
    nvtest::Bytes& image = builder->Image();
    EXPECT_EQ(image.size(), image.capacity());
    Install(nvtest::DescribeStore(image, nvtest::kMainStoreFlags, 0, nvtest::Scan::kReadOnly));
    images_.push_back(std::move(builder));
    return image.data() + image.size() - data.size();
  }

 private:
  std::vector<std::unique_ptr<nvtest::StoreImageBuilder>> images_;
};

}  // namespace sigtest
