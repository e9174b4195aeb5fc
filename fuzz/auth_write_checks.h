// What fuzz_auth_write checks around each authenticated SetVariable: every
// variable the driver serves before and after, and what an accepted write of
// a variable may leave in it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/auth_write_input.h"
#include "fuzz/served_variables.h"

namespace nvfuzz {

// The write a request asked for, as the checks see it.
struct RequestedWrite {
  const FuzzVariable* Variable;
  UINT32 Attributes;
  std::span<const std::uint8_t> Data;
};

// After SetVariable accepted `write`: the variable holds its old value, or
// none where the write deletes, or what the payload says (for an append to a
// key variable, the old value and the payload without the signatures the old
// value holds); and no other variable changed but the secure boot mode and
// vendor-key variables the driver keeps. Aborts otherwise.
void CheckAcceptedWrite(const RequestedWrite& write, const ServedVariables& before,
                        const ServedVariables& after);

// Whether `appended` is what remains of the signature lists `payload` once
// every entry whose data an entry of `existing` of the same type and size
// holds is dropped: each list keeps its other entries in order with its size
// reduced, a list left with none is gone or keeps only its header, and the
// bytes after the last whole list stay as they are.
bool IsDeduplicatedAppend(std::span<const std::uint8_t> existing,
                          std::span<const std::uint8_t> payload,
                          std::span<const std::uint8_t> appended);

}  // namespace nvfuzz
