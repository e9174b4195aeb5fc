// A StoreAccessOps for memory stores that logs every call, checks that writes
// only clear bits (memory stores obey the flash rules too), and can fail a
// chosen call the way a flash part does: a failing WriteRange may have
// programmed some leading bytes, and the image then holds exactly those.
#pragma once

#include "maintenance/memory_store_access.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nvtest {

enum class AccessCall { BeginWrite, EndWrite, EraseRange, WriteRange };

struct LoggedCall {
  AccessCall Call;
  std::ptrdiff_t Offset;  // from the image base given to the recorder
  std::size_t Size;
  std::vector<std::uint8_t> Bytes;  // WriteRange only

  bool operator==(const LoggedCall&) const = default;
};

inline std::string Describe(const LoggedCall& call) {
  static const char* const kNames[] = {"BeginWrite", "EndWrite", "EraseRange", "WriteRange"};
  std::string text = std::string(kNames[static_cast<int>(call.Call)]) + " @" +
                     std::to_string(call.Offset) + " +" + std::to_string(call.Size);
  for (std::uint8_t b : call.Bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    text += ' ';
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

inline std::string Describe(const std::vector<LoggedCall>& calls) {
  std::string text;
  for (const LoggedCall& call : calls) text += "  " + Describe(call) + "\n";
  return text;
}

class RecordingStoreAccess {
 public:
  explicit RecordingStoreAccess(const std::uint8_t* imageBase = nullptr) : base_(imageBase) {
    table_.Ops = {Begin, End, Erase, Write, MemoryStoreAccess.BeginRewrite,
                  MemoryStoreAccess.EndRewrite, MemoryStoreAccess.Relocate,
                  MemoryStoreAccess.VerifyMedium, MemoryStoreAccess.Load};
    table_.Self = this;
  }
  RecordingStoreAccess(const RecordingStoreAccess&) = delete;
  RecordingStoreAccess& operator=(const RecordingStoreAccess&) = delete;

  const StoreAccessOps* Ops() const { return &table_.Ops; }
  void SetBase(const std::uint8_t* imageBase) { base_ = imageBase; }

  // The n-th WriteRange from now (1: the next) fails after programming
  // `programmedBytes` leading bytes.
  void FailWrite(std::size_t nth, std::size_t programmedBytes = 0) {
    failWriteAt_ = writes_ + nth;
    programmedBeforeFailure_ = programmedBytes;
  }
  // The next BeginWrite refuses.
  void FailBeginWrite() { failBeginWrite_ = true; }

  const std::vector<LoggedCall>& Calls() const { return calls_; }
  std::vector<LoggedCall> WriteCalls() const {
    std::vector<LoggedCall> writes;
    for (const LoggedCall& call : calls_) {
      if (call.Call == AccessCall::WriteRange) writes.push_back(call);
    }
    return writes;
  }
  void ClearLog() { calls_.clear(); }
  // Bytes a write asked to turn from 0 to 1: a write that flash could not do.
  std::size_t BitsSetViolations() const { return bitsSet_; }

 private:
  struct Table {
    StoreAccessOps Ops;  // first: the callbacks receive this address
    RecordingStoreAccess* Self;
  };

  static RecordingStoreAccess& Of(const StoreAccessOps* ops) {
    return *reinterpret_cast<const Table*>(ops)->Self;
  }
  std::ptrdiff_t OffsetOf(const UINT8* address) const { return address - base_; }

  static BOOLEAN Begin(const StoreAccessOps* ops, UINT8* address, UINTN size) {
    RecordingStoreAccess& self = Of(ops);
    self.calls_.push_back({AccessCall::BeginWrite, self.OffsetOf(address), size, {}});
    const bool refuse = self.failBeginWrite_;
    self.failBeginWrite_ = false;
    return refuse ? 0 : 1;
  }
  static BOOLEAN End(const StoreAccessOps* ops, UINT8* address, UINTN size) {
    RecordingStoreAccess& self = Of(ops);
    self.calls_.push_back({AccessCall::EndWrite, self.OffsetOf(address), size, {}});
    return 1;
  }
  static BOOLEAN Erase(const StoreAccessOps* ops, UINT8* address, UINTN size) {
    RecordingStoreAccess& self = Of(ops);
    self.calls_.push_back({AccessCall::EraseRange, self.OffsetOf(address), size, {}});
    for (UINTN i = 0; i < size; ++i) address[i] = 0xFF;
    return 1;
  }
  static BOOLEAN Write(const StoreAccessOps* ops, UINT8* address, UINTN size, const void* data) {
    RecordingStoreAccess& self = Of(ops);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    self.calls_.push_back(
        {AccessCall::WriteRange, self.OffsetOf(address), size, {bytes, bytes + size}});
    ++self.writes_;
    const bool fails = self.writes_ == self.failWriteAt_;
    const UINTN programmed = fails ? std::min<UINTN>(size, self.programmedBeforeFailure_) : size;
    for (UINTN i = 0; i < programmed; ++i) {
      if ((address[i] & bytes[i]) != bytes[i]) ++self.bitsSet_;
      address[i] = static_cast<UINT8>(address[i] & bytes[i]);
    }
    return fails ? 0 : 1;
  }

  Table table_{};
  const std::uint8_t* base_;
  std::vector<LoggedCall> calls_;
  std::size_t writes_ = 0;
  std::size_t failWriteAt_ = 0;
  std::size_t programmedBeforeFailure_ = 0;
  bool failBeginWrite_ = false;
  std::size_t bitsSet_ = 0;
};

}  // namespace nvtest
