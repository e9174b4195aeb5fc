// The signatures that a variable's stored signature lists hold, sorted on one
// scratch slot, so that an append is checked for signatures already present
// with one lookup per new signature instead of a walk of the stored lists.
#pragma once

#include "secureboot/signature_list_view.h"
#include "uefi/efi_status.h"

// One stored signature: where it lies, and a hash of its data to sort on.
struct SignatureIndexEntry {
  UINT64 EntryOffset;  // of the entry (owner GUID first) from the start of the stored data
  UINT32 ListDelta;    // from its list's header to the entry
  UINT32 Hash;
};
static_assert(sizeof(SignatureIndexEntry) == 16);

// A signature as it is looked up: its list's type and SignatureSize, and the
// SignatureSize - 16 bytes of data after the owner GUID, which alone are compared.
struct SignatureKey {
  const UINT8* Type;
  UINT32 SignatureSize;  // 16 or more
  const UINT8* Data;
  UINT32 Hash;
};

// Hash of a key's data, with its size and type mixed in.
UINT32 HashSignature(const UINT8* type, UINT32 signatureSize, const UINT8* data);

// The stored lists are walked as the lists of an append are: while a header
// and the whole SignatureListSize remain, and the list is no shorter than its
// header. Entries of fewer than 16 bytes hold no signature data and are never
// entered. When the stored lists hold more signatures than one slot can, they
// are taken in chunks, in the order they are stored.
class SignatureIndex {
 public:
  // Takes a scratch slot for the stored data at `existing`.
  //   EFI_OUT_OF_RESOURCES  no slot free, or one too small for an entry
  [[nodiscard]] EFI_STATUS Open(const UINT8* existing, UINTN existingSize);
  // Gives the slot back.
  void Close();

  // Replaces the index by the next chunk of stored signatures; false when the
  // stored lists hold no more.
  [[nodiscard]] bool FillNextChunk();

  // The smallest offset from the stored data's start of a signature of the
  // chunk that has the same type, SignatureSize and data as `key`; false when
  // the chunk holds none.
  [[nodiscard]] bool Find(const SignatureKey& key, UINT64* entryOffset) const;

 private:
  SignatureKey KeyOf(const SignatureIndexEntry& entry) const;
  bool Less(const SignatureIndexEntry& a, const SignatureIndexEntry& b) const;
  void Sort();

  const UINT8* existing_ = nullptr;
  UINTN existingSize_ = 0;
  SignatureIndexEntry* entries_ = nullptr;
  UINT64 capacity_ = 0;
  UINT64 count_ = 0;
  // Where the next chunk starts: a stored list and an entry of it.
  UINTN nextList_ = 0;
  UINT64 nextEntry_ = 0;
};

