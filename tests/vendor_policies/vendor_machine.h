// A booted machine for the vendor policies: a client that reaches the driver
// through communication SMIs, and reads that keep the status, size and
// attributes a caller is given.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/secureboot/secure_boot_machine.h"

namespace vptest {

using nvtest::Bytes;
using nvtest::StatusText;
using sbtest::kBs;
using sbtest::kNvBs;
using sbtest::kNvBsRt;

// What GetVariable answered.
struct Answer {
  EFI_STATUS Status = EFI_NOT_STARTED;
  UINT64 Size = 0;
  UINT32 Attributes = 0;
  Bytes Data;
};

class VendorMachineTest : public sbtest::SecureBootMachineTest {
 protected:
  Answer Read(const std::u16string& name, const EFI_GUID& guid, UINT64 room = 0x1000) {
    Answer answer;
    answer.Status = Client().Get(name, guid, &answer.Attributes, &answer.Data, room, &answer.Size);
    return answer;
  }
  // Stores `value` (NV, BS, RT), or leaves the variable absent.
  void Store(const std::u16string& name, const EFI_GUID& guid, const std::optional<Bytes>& value,
             UINT32 attributes = kNvBsRt) {
    if (!value) return;
    ASSERT_EQ(StatusText(Set(name, guid, attributes, *value)), StatusText(EFI_SUCCESS));
  }
};

// `size` bytes that start with `first`, then bytes counting up from 0x40 so that
// every position is told apart.
inline Bytes Value(std::size_t size, const Bytes& first = {}) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) {
    out[i] = i < first.size() ? first[i] : static_cast<std::uint8_t>(0x40 + i);
  }
  return out;
}

}  // namespace vptest
