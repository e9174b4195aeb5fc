// What the port I/O trap takes for an IN or OUT it may carry out: the forms
// with their prefix and immediate, never string forms, REP, or an instruction
// cut off by the end of the code.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "host/pe/port_instruction.h"

namespace {

using host::pe::DecodePortInstruction;
using host::pe::PortInstruction;

struct Encoding {
  std::vector<std::uint8_t> Bytes;
  std::optional<PortInstruction> Expected;  // in, width, port in DX, port, length
};

TEST(PortInstruction, DecodesOnlyTheFormsItCanCarryOut) {
  const Encoding kEncodings[] = {
      {{0x66, 0xE5, 0x70, 0x90}, PortInstruction{true, 2, false, 0x70, 3}},  // in ax, 0x70
      {{0xE7, 0x80}, PortInstruction{false, 4, false, 0x80, 2}},             // out 0x80, eax
      {{0x66, 0xEF}, PortInstruction{false, 2, true, 0, 2}},                 // out dx, ax
      {{0xEC}, PortInstruction{true, 1, true, 0, 1}},                        // in al, dx
      {{0xE4}, std::nullopt},                                                // immediate cut off
      {{0x66}, std::nullopt},                                                // prefix alone
      {{0x6C}, std::nullopt},                                                // insb
      {{0x6F}, std::nullopt},                                                // outsd
      {{0xF3, 0xEC}, std::nullopt},                                          // rep in
      {{0x66, 0x66, 0x66, 0x66, 0x66, 0xEC}, std::nullopt},  // more prefixes than assembled
      {{0xF4}, std::nullopt},                                // hlt
  };
  for (const Encoding& encoding : kEncodings) {
    const std::optional<PortInstruction> decoded = DecodePortInstruction(encoding.Bytes);
    const std::string bytes = testing::PrintToString(encoding.Bytes);
    ASSERT_EQ(decoded.has_value(), encoding.Expected.has_value()) << bytes;
    if (!decoded) continue;
    EXPECT_EQ(decoded->In, encoding.Expected->In) << bytes;
    EXPECT_EQ(decoded->Width, encoding.Expected->Width) << bytes;
    EXPECT_EQ(decoded->PortInDx, encoding.Expected->PortInDx) << bytes;
    if (!decoded->PortInDx) {
      EXPECT_EQ(decoded->Port, encoding.Expected->Port) << bytes;
    }
    EXPECT_EQ(decoded->Length, encoding.Expected->Length) << bytes;
  }
}

}  // namespace
