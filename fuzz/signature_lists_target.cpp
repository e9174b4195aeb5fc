// Fuzz target: ValidateSignatureLists and RemoveDuplicateSignatures over any
// bytes. An input is a configuration byte (bits 0-2 pick how many signatures
// one index chunk holds), a u16 that splits the rest into new data and stored
// data, and the two. Each lies in a heap block of exactly its size, and so do
// the certificate arena and the scratch slots, so that a read past any is
// reported. Checked: validation leaves the arena empty; the stored data is
// never written; the result is the new lists with entries or whole lists left
// out, each left out only when the stored lists hold its data under the same
// type and size, and the bytes after the last list unchanged; chunks of any
// size give the same result; and a second pass over the result changes nothing.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "secureboot/cert_arena.h"
#include "secureboot/duplicate_signatures.h"
#include "secureboot/signature_list_view.h"
#include "secureboot/signature_lists.h"
#include "store/state_block.h"
#include "uefi/signature_list.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kChunkSizes[] = {1, 2, 3, 5, 8, 31, 256, 4096};
constexpr std::size_t kIndexEntry = 16;

std::uint64_t* Arena() {
  static std::uint64_t* const area = new std::uint64_t[CERT_ARENA_SIZE / sizeof(std::uint64_t)];
  return area;
}

// Three scratch slots of `entries` index entries each, in a block of exactly their size.
void UseScratchPool(std::size_t entries) {
  static std::unique_ptr<std::uint8_t[]> pool;
  const std::size_t size = 3 * entries * kIndexEntry;
  pool.reset(new std::uint8_t[size]);
  gStateBlock.ScratchPoolBase = pool.get();
  gStateBlock.ScratchPoolSize = static_cast<UINT32>(size);
  gStateBlock.ScratchSlotsTaken = 0;
}

EFI_STATUS Validate(const Bytes& bytes) {
  const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size()]);
  if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
  const EFI_STATUS status = ValidateSignatureLists(exact.get(), bytes.size());
  FUZZ_CHECK(status == EFI_SUCCESS || status == EFI_SECURITY_VIOLATION ||
             status == EFI_INVALID_PARAMETER);
  FUZZ_CHECK(ArenaAllocate(1) == static_cast<void*>(Arena()));  // emptied after the check
  ArenaReset();
  return status;
}

// RemoveDuplicateSignatures on exact copies; `added` takes the result.
EFI_STATUS Remove(Bytes& added, const Bytes& stored) {
  const std::unique_ptr<std::uint8_t[]> a(new std::uint8_t[added.size()]);
  const std::unique_ptr<std::uint8_t[]> s(new std::uint8_t[stored.size()]);
  if (!added.empty()) std::memcpy(a.get(), added.data(), added.size());
  if (!stored.empty()) std::memcpy(s.get(), stored.data(), stored.size());
  UINTN size = added.size();
  const EFI_STATUS status = RemoveDuplicateSignatures(a.get(), &size, s.get(), stored.size());
  FUZZ_CHECK(gStateBlock.ScratchSlotsTaken == 0);
  FUZZ_CHECK(stored.empty() || std::memcmp(s.get(), stored.data(), stored.size()) == 0);
  FUZZ_CHECK(size <= added.size());
  FUZZ_CHECK(status == (stored.empty() || size != 0 ? EFI_SUCCESS : EFI_ALREADY_STARTED));
  added.assign(a.get(), a.get() + size);
  return status;
}

const std::uint8_t* EntryAt(const SignatureListView& list, UINT64 index) {
  return list.Bytes + 28 + list.HeaderSize + index * list.EntrySize;
}

UINT64 Count(const SignatureListView& list) { return list.EntrySize < 16 ? 0 : list.EntryCount; }

bool SameType(const SignatureListView& a, const SignatureListView& b) {
  return std::memcmp(a.Bytes, b.Bytes, 16) == 0;
}

bool Stored(const Bytes& stored, const SignatureListView& list, const std::uint8_t* entry) {
  SignatureListView e;
  for (std::size_t at = 0; ReadSignatureList(stored.data() + at, stored.size() - at, &e);
       at += e.ListSize) {
    if (e.EntrySize != list.EntrySize || !SameType(e, list)) continue;
    for (UINT64 k = 0; k < Count(e); ++k) {
      if (std::memcmp(EntryAt(e, k) + 16, entry + 16, list.EntrySize - 16) == 0) return true;
    }
  }
  return false;
}

// Whether `out` is `in` with some entries left out (none when it is the whole
// list), each of them stored; the header fields but the size and the bytes
// after the entries are the same.
bool Derived(const SignatureListView& in, const SignatureListView& out, const Bytes& stored) {
  if (!SameType(in, out) || in.HeaderSize != out.HeaderSize || in.EntrySize != out.EntrySize ||
      out.ListSize > in.ListSize) {
    return false;
  }
  const UINT64 count = Count(in);
  if (count == 0) return out.ListSize == in.ListSize && std::memcmp(in.Bytes, out.Bytes, in.ListSize) == 0;
  // The list holds its headers and at least one entry.
  const std::size_t headers = 28 + std::size_t{in.HeaderSize};
  const std::size_t rest = in.ListSize - headers - count * in.EntrySize;
  if (out.ListSize < headers + rest || std::memcmp(in.Bytes + 28, out.Bytes + 28, headers - 28) != 0) {
    return false;
  }
  const std::size_t removed = (in.ListSize - out.ListSize) / in.EntrySize;
  if ((in.ListSize - out.ListSize) % in.EntrySize != 0 || removed > count) return false;
  UINT64 next = 0;
  for (UINT64 k = 0; k < count; ++k) {
    const bool kept = next < count - removed &&
                      std::memcmp(EntryAt(in, k), EntryAt(out, next), in.EntrySize) == 0;
    if (kept) {
      ++next;
    } else if (!Stored(stored, in, EntryAt(in, k))) {
      return false;
    }
  }
  return next == count - removed && std::memcmp(EntryAt(in, count), EntryAt(out, next), rest) == 0;
}

void CheckSubsequence(const Bytes& in, const Bytes& out, const Bytes& stored) {
  std::size_t at = 0, outAt = 0;
  SignatureListView list, kept;
  while (ReadSignatureList(in.data() + at, in.size() - at, &list)) {
    if (ReadSignatureList(out.data() + outAt, out.size() - outAt, &kept) && Derived(list, kept, stored)) {
      outAt += kept.ListSize;
    } else {
      // Left out whole: every entry of it is stored.
      FUZZ_CHECK(Count(list) != 0);
      for (UINT64 k = 0; k < Count(list); ++k) FUZZ_CHECK(Stored(stored, list, EntryAt(list, k)));
    }
    at += list.ListSize;
  }
  FUZZ_CHECK(out.size() - outAt == in.size() - at);
  FUZZ_CHECK(in.size() == at || std::memcmp(out.data() + outAt, in.data() + at, in.size() - at) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  InstallCertArena(Arena(), CERT_ARENA_SIZE);
  const std::size_t rest = size - 3;
  const std::size_t split = (data[1] | std::size_t{data[2]} << 8) % (rest + 1);
  const Bytes added(data + 3, data + 3 + split);
  const Bytes stored(data + 3 + split, data + size);

  (void)Validate(added);
  (void)Validate(stored);

  UseScratchPool(kChunkSizes[data[0] & 7]);
  Bytes result = added;
  const EFI_STATUS status = Remove(result, stored);
  if (!stored.empty()) CheckSubsequence(added, result, stored);

  UseScratchPool(4096);
  Bytes whole = added;
  FUZZ_CHECK(Remove(whole, stored) == status);
  FUZZ_CHECK(whole == result);

  Bytes again = result;
  (void)Remove(again, stored);
  FUZZ_CHECK(again == result);
  return 0;
}
