// The readers the store-image target calls, each with the invariants that must
// hold whatever the image bytes are.
#pragma once

#include <cstddef>
#include <vector>

#include "store/variable_store.h"

namespace nvfuzz {

struct VariableName {
  std::vector<CHAR16> Name;  // with its terminator
  EFI_GUID Guid;
};

// Every record in physical order and every active record, with the record
// operations applied to each. Works on a copy of the descriptor.
void WalkStore(const VariableStore& store);

// FindVariable, FindVariableInStore, GetVariableFromStore and GetVariable for a
// few well-known names and for the first name of each store.
void LookUpKnownNames();

// A GetNextVariableName walk from the empty name to EFI_NOT_FOUND with a buffer
// large enough for any name; it must end within a bound set by the image sizes.
std::vector<VariableName> WalkAllNames();

// The same walk as a typical caller makes it: the buffer holds just the last
// name and grows on EFI_BUFFER_TOO_SMALL.
void WalkAllNamesGrowingBuffer();

// FindVariable and GetVariable of each name, the latter with no buffer, a buffer
// one byte short, an exact and a large buffer; the answers must agree.
void ReadEveryName(const std::vector<VariableName>& names);

// GetNextVariableName with names that are not terminated or were never given.
void EnumerationErrors();

// GetNextVariableName with walked names while EnumStoreIndex is elsewhere.
void ResumeFromOtherStore(const std::vector<VariableName>& names);

}  // namespace nvfuzz
