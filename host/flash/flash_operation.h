// The five operations of the emulated flash part, as the driver calls them.
#pragma once

#include <cstddef>

namespace host {

enum class FlashOperation { Read, Write, Erase, EnableWrites, DisableWrites };

inline constexpr std::size_t kFlashOperationCount = 5;

constexpr const char* FlashOperationName(FlashOperation operation) {
  switch (operation) {
    case FlashOperation::Read: return "Read";
    case FlashOperation::Write: return "Write";
    case FlashOperation::Erase: return "Erase";
    case FlashOperation::EnableWrites: return "EnableWrites";
    case FlashOperation::DisableWrites: return "DisableWrites";
  }
  return "?";
}

}  // namespace host
