// The certificate arena over a heap block of exactly its size, and inputs
// copied into heap blocks of exactly their size, so that AddressSanitizer
// reports any read past either.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "host/driver_state.h"
#include "secureboot/cert_arena.h"
#include "secureboot/certificate_parser.h"
#include "secureboot/secure_boot_layer_state.h"

namespace certtest {

// Bytes in a block of their own size; no byte follows them.
class ExactBuffer {
 public:
  explicit ExactBuffer(const std::vector<std::uint8_t>& bytes)
      : size_(bytes.size()), bytes_(new std::uint8_t[bytes.empty() ? 1 : bytes.size()]) {
    std::copy(bytes.begin(), bytes.end(), bytes_.get());
  }
  const std::uint8_t* Data() const { return size_ == 0 ? nullptr : bytes_.get(); }
  std::size_t Size() const { return size_; }
  bool Holds(const void* pointer, std::uint64_t length) const {
    const auto at = reinterpret_cast<std::uintptr_t>(pointer);
    const auto first = reinterpret_cast<std::uintptr_t>(bytes_.get());
    return at >= first && length <= size_ && at - first <= size_ - length;
  }

 private:
  std::size_t size_;
  std::unique_ptr<std::uint8_t[]> bytes_;
};

class ArenaTest : public ::testing::Test {
 protected:
  ArenaTest() : area_(new std::uint64_t[CERT_ARENA_SIZE / sizeof(std::uint64_t)]) {
    host::ResetDriverState();
    InstallCertArena(area_.get(), CERT_ARENA_SIZE);
  }
  ~ArenaTest() override { host::ResetDriverState(); }

  const std::uint8_t* AreaStart() const { return reinterpret_cast<const std::uint8_t*>(area_.get()); }

  // The parser's verdict on `bytes`, read from an exact copy kept by the test.
  const CertificateRecord* Parse(const std::vector<std::uint8_t>& bytes) {
    ArenaReset();
    input_ = std::make_unique<ExactBuffer>(bytes);
    return ParseCertificate(input_->Data(), input_->Size());
  }
  const ExactBuffer& Input() const { return *input_; }

 private:
  std::unique_ptr<std::uint64_t[]> area_;
  std::unique_ptr<ExactBuffer> input_;
};

}  // namespace certtest
