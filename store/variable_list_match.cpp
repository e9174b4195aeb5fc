/*
 * Walks a table and reports a match when an entry's GUID equals the caller's and its name is equal
 * or is the wildcard.
 */
#include "store/variable_list_match.h"

#include "base/base_memory.h"

namespace {

bool SameName(const CHAR16* a, const CHAR16* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (*a == 0) return true;
  }
}

}  // namespace

bool MatchVariableList(const VariableListEntry* table, const CHAR16* name, const EFI_GUID* guid) {
  if (table == nullptr || name == nullptr || guid == nullptr) return false;
  for (; table->Name != nullptr; ++table) {
    if (CompareMem(&table->Guid, guid, sizeof(EFI_GUID)) != 0) continue;
    // The whole name must be "*": an entry "*A" is compared as an ordinary name.
    const bool wildcard = table->Name[0] == u'*' && table->Name[1] == 0;
    if (wildcard || SameName(table->Name, name)) return true;
  }
  return false;
}
