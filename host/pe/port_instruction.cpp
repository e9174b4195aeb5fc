#include "host/pe/port_instruction.h"

namespace host::pe {
namespace {

constexpr std::uint8_t kOperandSizePrefix = 0x66;
// More prefixes than an assembler ever puts before IN or OUT.
constexpr unsigned kMaxPrefixes = 4;

struct PortOpcode {
  std::uint8_t Opcode;
  bool In;
  bool Wide;  // word or doubleword rather than byte
  bool PortInDx;
};
constexpr PortOpcode kPortOpcodes[] = {
    {0xE4, true, false, false},  {0xE5, true, true, false},   // IN AL/eAX, imm8
    {0xE6, false, false, false}, {0xE7, false, true, false},  // OUT imm8, AL/eAX
    {0xEC, true, false, true},   {0xED, true, true, true},    // IN AL/eAX, DX
    {0xEE, false, false, true},  {0xEF, false, true, true},   // OUT DX, AL/eAX
};

}  // namespace

std::optional<PortInstruction> DecodePortInstruction(std::span<const std::uint8_t> code) {
  unsigned at = 0;
  bool operandSize16 = false;
  while (at < code.size() && at < kMaxPrefixes && code[at] == kOperandSizePrefix) {
    operandSize16 = true;
    ++at;
  }
  if (at >= code.size()) return std::nullopt;
  for (const PortOpcode& form : kPortOpcodes) {
    if (form.Opcode != code[at]) continue;
    PortInstruction instruction;
    instruction.In = form.In;
    instruction.Width = !form.Wide ? 1 : operandSize16 ? 2 : 4;
    instruction.PortInDx = form.PortInDx;
    instruction.Length = at + 1;
    if (!form.PortInDx) {
      if (at + 1 >= code.size()) return std::nullopt;
      instruction.Port = code[at + 1];
      instruction.Length = at + 2;
    }
    return instruction;
  }
  return std::nullopt;
}

}  // namespace host::pe
