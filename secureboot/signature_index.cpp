// The stored-signature index: the chunk's entries sorted by hash, then type,
// size and data, then offset, with a heap sort, so that neither building nor
// looking up depends on how the hashes fall: signature data comes from the
// caller, and in Setup mode without any signature.
#include "secureboot/signature_index.h"

#include "base/base_memory.h"
#include "base/little_endian.h"
#include "store/scratch_pool.h"
#include "uefi/signature_list.h"

namespace {

constexpr UINT32 kHashSeed = 2166136261u;
constexpr UINT32 kHashPrime = 16777619u;

UINT32 Mix(UINT32 hash, UINT32 value) { return (hash ^ value) * kHashPrime; }

// -1, 0 or 1 as a orders before, with or after b.
int Order(UINT64 a, UINT64 b) { return a < b ? -1 : (a > b ? 1 : 0); }

int KeyOrder(const SignatureKey& a, const SignatureKey& b) {
  if (a.Hash != b.Hash) return Order(a.Hash, b.Hash);
  if (a.SignatureSize != b.SignatureSize) return Order(a.SignatureSize, b.SignatureSize);
  const int type = CompareMem(a.Type, b.Type, sizeof(EFI_GUID));
  if (type != 0) return type;
  return CompareMem(a.Data, b.Data, a.SignatureSize - sizeof(EFI_GUID));
}

}  // namespace

UINT32 HashSignature(const UINT8* type, UINT32 signatureSize, const UINT8* data) {
  UINT32 hash = Mix(Mix(kHashSeed, ReadLe32(type)), signatureSize);
  const UINTN size = signatureSize - sizeof(EFI_GUID);
  UINTN i = 0;
  for (; i + 4 <= size; i += 4) hash = Mix(hash, ReadLe32(data + i));
  for (; i < size; ++i) hash = Mix(hash, data[i]);
  hash ^= hash >> 15;
  return hash * 0x2C1B3C6Du;
}

EFI_STATUS SignatureIndex::Open(const UINT8* existing, UINTN existingSize) {
  capacity_ = ScratchSlotSize() / sizeof(SignatureIndexEntry);
  if (capacity_ == 0) return EFI_OUT_OF_RESOURCES;
  entries_ = static_cast<SignatureIndexEntry*>(AcquireScratch(capacity_ * sizeof(SignatureIndexEntry)));
  if (entries_ == nullptr) return EFI_OUT_OF_RESOURCES;
  existing_ = existing;
  existingSize_ = existingSize;
  count_ = 0;
  nextList_ = 0;
  nextEntry_ = 0;
  return EFI_SUCCESS;
}

void SignatureIndex::Close() {
  ReleaseScratch(entries_);
  entries_ = nullptr;
}

bool SignatureIndex::FillNextChunk() {
  count_ = 0;
  SignatureListView list;
  while (count_ < capacity_ &&
         ReadSignatureList(existing_ + nextList_, existingSize_ - nextList_, &list)) {
    const UINT64 entries = list.EntrySize < sizeof(EFI_GUID) ? 0 : list.EntryCount;
    for (; nextEntry_ < entries && count_ < capacity_; ++nextEntry_) {
      const UINT8* data = SignatureEntryData(list, nextEntry_);
      const UINT8* entry = data - sizeof(EFI_GUID);
      entries_[count_++] = SignatureIndexEntry{
          .EntryOffset = static_cast<UINT64>(entry - existing_),
          .ListDelta = static_cast<UINT32>(entry - list.Bytes),
          .Hash = HashSignature(list.Bytes, list.EntrySize, data),
      };
    }
    if (nextEntry_ < entries) break;  // the chunk is full inside this list
    nextList_ += list.ListSize;
    nextEntry_ = 0;
  }
  Sort();
  return count_ != 0;
}

SignatureKey SignatureIndex::KeyOf(const SignatureIndexEntry& entry) const {
  const UINT8* at = existing_ + entry.EntryOffset;
  const UINT8* list = at - entry.ListDelta;
  return SignatureKey{
      .Type = list,
      .SignatureSize = ReadLe32(list + offsetof(EFI_SIGNATURE_LIST, SignatureSize)),
      .Data = at + sizeof(EFI_GUID),
      .Hash = entry.Hash,
  };
}

bool SignatureIndex::Less(const SignatureIndexEntry& a, const SignatureIndexEntry& b) const {
  const int order = KeyOrder(KeyOf(a), KeyOf(b));
  return order != 0 ? order < 0 : a.EntryOffset < b.EntryOffset;
}

// Heap sort: n log n comparisons whatever the order of the input.
void SignatureIndex::Sort() {
  auto siftDown = [this](UINT64 root, UINT64 end) {
    for (UINT64 child = 2 * root + 1; child < end; child = 2 * root + 1) {
      if (child + 1 < end && Less(entries_[child], entries_[child + 1])) ++child;
      if (!Less(entries_[root], entries_[child])) return;
      const SignatureIndexEntry swap = entries_[root];
      entries_[root] = entries_[child];
      entries_[child] = swap;
      root = child;
    }
  };
  for (UINT64 root = count_ / 2; root-- > 0;) siftDown(root, count_);
  for (UINT64 end = count_; end > 1; --end) {
    const SignatureIndexEntry swap = entries_[0];
    entries_[0] = entries_[end - 1];
    entries_[end - 1] = swap;
    siftDown(0, end - 1);
  }
}

bool SignatureIndex::Find(const SignatureKey& key, UINT64* entryOffset) const {
  // The first entry that does not order before the key: among equal keys, the
  // one stored first.
  UINT64 low = 0;
  UINT64 high = count_;
  while (low < high) {
    const UINT64 middle = low + (high - low) / 2;
    if (KeyOrder(KeyOf(entries_[middle]), key) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == count_ || KeyOrder(KeyOf(entries_[low]), key) != 0) return false;
  *entryOffset = entries_[low].EntryOffset;
  return true;
}
