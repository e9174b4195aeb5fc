// Decoding of the x86 port I/O instructions that a driver image executes:
// IN and OUT of a byte, word or doubleword, with the port as an 8-bit
// immediate or in DX. String forms (INS/OUTS) and REP are not among them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace host::pe {

struct PortInstruction {
  bool In = false;          // IN (to AL/AX/EAX) rather than OUT (from it)
  unsigned Width = 1;       // bytes: 1, 2 or 4
  bool PortInDx = false;    // the port is DX, else Port
  std::uint8_t Port = 0;    // the immediate port
  unsigned Length = 0;      // bytes of the instruction, prefixes included
};

// The instruction at the start of `code`, which holds the bytes up to the end
// of the readable code; nothing when they are not one of the forms above.
std::optional<PortInstruction> DecodePortInstruction(std::span<const std::uint8_t> code);

}  // namespace host::pe
