// What the driver asked of the emulated flash part since the last reset.
#pragma once

#include <cstdint>

namespace host {

struct FlashCounters {
  // Calls, whatever their outcome (invalid, failed and post-power-cut calls too).
  std::uint64_t ReadCalls = 0;
  std::uint64_t WriteCalls = 0;
  std::uint64_t EraseCalls = 0;
  std::uint64_t EnableWritesCalls = 0;
  std::uint64_t DisableWritesCalls = 0;

  std::uint64_t BytesRead = 0;        // copied out by successful reads
  std::uint64_t BytesProgrammed = 0;  // byte programs that completed (the byte hit by a power cut is not one)
  std::uint64_t BlocksErased = 0;     // 4 KiB blocks fully erased
  // Erase calls that went on to erase blocks: valid, on a live part, touching
  // at least one block and not failed by an injected fault. These are the
  // erases a DuringErase power cut counts.
  std::uint64_t BlockEraseCalls = 0;

  bool operator==(const FlashCounters&) const = default;
};

}  // namespace host
