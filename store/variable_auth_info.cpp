#include "store/variable_auth_info.h"

#include "base/base_memory.h"

namespace {

// Start of the trailer of `record` when it holds at least `size` bytes, else null.
const UINT8* Trailer(const NvarRecord* record, UINTN size) {
  const UINT16 extSize = RecordTrailerSize(record);
  if (extSize < size) return nullptr;
  return RecordBytes(record) + record->Size - extSize;
}

}  // namespace

void GetVariableAuthInfo(NvarRecord* head, const VariableStore* store, VariableAuthInfo* info) {
  if (store == nullptr || info == nullptr || head == nullptr) return;
  if ((store->Flags & STORE_NON_VOLATILE) != 0) info->Attributes |= 0x01;
  if ((head->Flags & (NVAR_AUTH_WRITE | NVAR_EXT_TRAILER)) != 0) {
    const UINT8* trailer = Trailer(head, 1);
    if (trailer != nullptr) info->Attributes |= static_cast<UINT8>(trailer[0] & NVAR_EXT_AUTH_BITS);
  }
  if ((head->Flags & NVAR_AUTH_WRITE) == 0) return;
  // The present stamp is the current record's; the digest only the head's.
  NvarRecord* current = FindCurrentRecord(head, store);
  const UINT8* currentTrailer =
      current == nullptr ? nullptr : Trailer(current, NVAR_AUTH_UPDATE_EXT_SIZE);
  if (currentTrailer != nullptr) CopyMem(info->AuthStamp, currentTrailer + 1, AUTH_STAMP_SIZE);
  const UINT8* headTrailer = Trailer(head, NVAR_AUTH_HEAD_EXT_SIZE);
  if (headTrailer != nullptr) {
    CopyMem(info->AuthDigest, headTrailer + 1 + AUTH_STAMP_SIZE, AUTH_DIGEST_SIZE);
  }
}
