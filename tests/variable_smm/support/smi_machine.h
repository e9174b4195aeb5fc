// Fixture for the communication SMI handler: the write-services machine with
// the lock-list pool, the platform's CommBufferCheckProtocol located and the
// handler registered, and request blocks delivered through the emulated SMM
// core. Every test ends with every pool copy of a request given back and no
// pool guard in SMRAM damaged.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/comm_buffer_check.h"
#include "variable_smm/smi_handler_register.h"
#include "variable_smm/variable_smi_handler.h"
#include "store/nvram_guids.h"
#include "tests/services/support/write_machine.h"

namespace nvtest {

// Request blocks, byte for byte as the non-SMM driver lays them out.
// The Put helpers write only the bytes of the field that lie within the block,
// so that short blocks can be built.
inline void PutBytes(Bytes& block, std::size_t offset, const void* value, std::size_t size) {
  if (offset >= block.size()) return;
  std::memcpy(block.data() + offset, value, std::min(size, block.size() - offset));
}
inline void Put64(Bytes& block, std::size_t offset, UINT64 value) {
  PutBytes(block, offset, &value, 8);
}
inline void Put32(Bytes& block, std::size_t offset, UINT32 value) {
  PutBytes(block, offset, &value, 4);
}
inline UINT64 Get64(const Bytes& block, std::size_t offset) {
  UINT64 value = 0;
  std::memcpy(&value, block.data() + offset, 8);
  return value;
}
inline UINT32 Get32(const Bytes& block, std::size_t offset) {
  UINT32 value = 0;
  std::memcpy(&value, block.data() + offset, 4);
  return value;
}
inline EFI_GUID GetGuid(const Bytes& block, std::size_t offset) {
  EFI_GUID guid{};
  std::memcpy(&guid, block.data() + offset, 16);
  return guid;
}

// A name with its terminator, as bytes.
inline Bytes NameBytes(const std::u16string& name) {
  Bytes bytes((name.size() + 1) * 2, 0);
  std::memcpy(bytes.data(), name.data(), name.size() * 2);
  return bytes;
}

// GetVariable / SetVariable block: header, `name` bytes, `data` bytes. The
// size fields default to the sizes of the parts.
struct VariableBlockParts {
  UINT64 Function = SMI_GET_VARIABLE;
  EFI_GUID Guid = kOwnGuid;
  UINT32 Attributes = 0;
  Bytes Name;
  Bytes Data;
  std::optional<UINT64> NameSize = std::nullopt;
  std::optional<UINT64> DataSize = std::nullopt;
  std::size_t Extra = 0;  // bytes added after the data
};
inline Bytes VariableBlock(const VariableBlockParts& parts) {
  Bytes block(0x30 + parts.Name.size() + parts.Data.size() + parts.Extra, 0);
  Put64(block, 0, parts.Function);
  std::memcpy(block.data() + 8, &parts.Guid, 16);
  Put32(block, 0x18, parts.Attributes);
  Put64(block, 0x20, parts.NameSize.value_or(parts.Name.size()));
  Put64(block, 0x28, parts.DataSize.value_or(parts.Data.size()));
  std::copy(parts.Name.begin(), parts.Name.end(), block.begin() + 0x30);
  std::copy(parts.Data.begin(), parts.Data.end(), block.begin() + 0x30 + parts.Name.size());
  return block;
}

// GetNextVariableName / RequestVariableLock block: header, then the name area.
inline Bytes NameBlock(UINT64 function, const Bytes& area, EFI_GUID guid,
                       std::optional<UINT64> nameSize = {}) {
  Bytes block(0x20 + area.size(), 0);
  Put64(block, 0, function);
  Put64(block, 8, nameSize.value_or(area.size()));
  std::memcpy(block.data() + 0x10, &guid, 16);
  std::copy(area.begin(), area.end(), block.begin() + 0x20);
  return block;
}

inline Bytes QueryBlock(UINT32 attributes, std::size_t size = 40) {
  Bytes block(size, 0x5C);
  Put64(block, 0, SMI_QUERY_VARIABLE_INFO);
  Put32(block, 8, attributes);
  return block;
}

inline Bytes FunctionOnly(UINT64 function, std::size_t size = 8) {
  Bytes block(size, 0);
  Put64(block, 0, function);
  return block;
}

inline constexpr std::uint8_t kLeadFill = 0xE1;  // bytes skipped before the aligned start
inline constexpr std::uint8_t kTailFill = 0xC3;  // bytes after the buffer's end

struct Delivery {
  Bytes Block;                // the block as the handler left it
  EFI_STATUS HandlerStatus;   // what the handler returned to the SMM core
  bool LeadIntact;            // the skipped bytes before the aligned start
  bool TailIntact;            // the bytes after the buffer
  UINT64 Status() const { return Get64(Block, 0); }
};

class SmiMachineTest : public WriteMachineTest {
 protected:
  explicit SmiMachineTest(const WriteMachineOptions& options = {}) : WriteMachineTest(options) {}

  void SetUp() override {
    WriteMachineTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(StartHandler());
  }

  // What start-up does for the handler: the lock-list pool, the buffer check,
  // the registration.
  void StartHandler(bool withBufferCheck = true) {
    ASSERT_NO_FATAL_FAILURE(InstallLockPool());
    if (withBufferCheck) {
      Platform().InstallCommBufferCheck();
      ASSERT_STATUS(EFI_SUCCESS, LocateCommBufferCheck());
    }
    ASSERT_STATUS(EFI_SUCCESS, RegisterVariableSmiHandler());
    ASSERT_EQ(Platform().SmiHandlerCount(VendorNvramGuid), 1u);
    liveAtStart_ = Platform().Smram().LiveAllocationCount();
  }

  void TearDown() override {
    EXPECT_EQ(Platform().Smram().LiveAllocationCount(), liveAtStart_)
        << "a pool copy of a request was not freed";
    EXPECT_TRUE(Platform().Smram().CheckPoolGuards().empty());
    EXPECT_TRUE(Platform().Smram().DamageFoundAtFree().empty());
    WriteMachineTest::TearDown();
  }

  host::SmmPlatform& Platform() { return machine_.Platform(); }

  // Delivers `block` in a buffer that starts `skip` bytes (0 to 7) before an
  // 8-byte boundary, with `skip` bytes of lead in front of the block, so that
  // the handler finds the block at the boundary. The buffer size is the lead
  // and the block, unless `size` is given.
  Delivery Send(const Bytes& block, std::size_t skip = 0, std::optional<UINTN> size = {}) {
    // 16-byte aligned storage: the boundary lies at offset 16.
    storage_.assign(16 + block.size() + 64, kTailFill);
    UINT8* boundary = storage_.data() + 16;
    UINT8* start = boundary - skip;
    std::memset(start, kLeadFill, skip);
    std::memcpy(boundary, block.data(), block.size());
    const UINTN bufferSize = size.value_or(skip + block.size());
    Delivery delivery{};
    delivery.HandlerStatus = Platform().Communicate(VendorNvramGuid, start, bufferSize);
    delivery.Block.assign(boundary, boundary + block.size());
    delivery.LeadIntact = true;
    for (std::size_t i = 0; i < skip; ++i) delivery.LeadIntact &= start[i] == kLeadFill;
    delivery.TailIntact = true;
    for (std::size_t i = 16 + block.size(); i < storage_.size(); ++i) {
      delivery.TailIntact &= storage_[i] == kTailFill;
    }
    return delivery;
  }

  // The status a request gets, checked to have touched nothing outside its block.
  UINT64 StatusOf(const Bytes& block) {
    const Delivery delivery = Send(block);
    EXPECT_EQ(delivery.HandlerStatus, EFI_SUCCESS);
    EXPECT_TRUE(delivery.TailIntact);
    return delivery.Status();
  }

  // SetVariable through the handler.
  UINT64 SmiSet(const std::u16string& name, EFI_GUID guid, UINT32 attributes, const Bytes& data) {
    return StatusOf(VariableBlock({.Function = SMI_SET_VARIABLE, .Guid = guid,
                                   .Attributes = attributes, .Name = NameBytes(name),
                                   .Data = data}));
  }

  std::size_t liveAtStart_ = 0;
  Bytes storage_;
};

}  // namespace nvtest
