// The read services over the installed StoreList: lookups, GetNextVariableName
// walks and GetVariable of every name a walk reports.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/store_image_readers.h"
#include "services/bounded_name_size.h"
#include "services/get_next_variable_name.h"
#include "services/get_variable.h"
#include "store/driver_flags.h"
#include "base/base_memory.h"
#include "store/nvram_guids.h"
#include "store/record_match.h"
#include "store/record_walk.h"
#include "store/state_block.h"
#include "store/variable_lookup.h"
#include "uefi/guids.h"
#include "uefi/variable_attributes.h"

namespace nvfuzz {
namespace {

// Room for the longest name a record can hold: 0xFFF3 one-byte characters,
// widened to UCS-2.
constexpr std::size_t kNameBufferChars = 0x10000;
// GetVariable scans every store per call; reading a few dozen names covers the
// paths without making large images slow.
constexpr std::size_t kMaxNamesRead = 48;
constexpr std::size_t kLargeDataBuffer = 0x10000;

bool InStoreList(const VariableStore* store) {
  for (UINT32 i = 0; i < gStateBlock.StoreCount; ++i) {
    if (store == &gStateBlock.StoreList[i]) return true;
  }
  return false;
}

// Where a walk stands after a successful step: the store the name came from and
// that store's cursor. A walk visits stores in list order and records in
// physical order, so this position only ever grows.
struct WalkPosition {
  UINT32 Store = 0;
  UINTN Record = 0;

  bool Advance() {
    const UINT32 store = gStateBlock.EnumStoreIndex;
    const UINTN record = AddressOf(gStateBlock.StoreList[store].EnumCursor);
    const bool forward = store > Store || (store == Store && record > Record);
    Store = store;
    Record = record;
    return forward;
  }
};

// Calls of a walk: at most one name per NVAR_MIN_SIZE bytes of each store, plus
// the call that reports EFI_NOT_FOUND.
std::size_t NameBound() {
  std::size_t bound = 1;
  for (UINT32 i = 0; i < gStateBlock.StoreCount; ++i) {
    bound += gStateBlock.StoreList[i].Size / NVAR_MIN_SIZE + 1;
  }
  return bound;
}

// Returns whether the variable was found.
bool CheckFindVariable(const CHAR16* name, const EFI_GUID& guid) {
  UINTN nameSize = 0;
  NvarRecord* head = nullptr;
  NvarRecord* current = nullptr;
  VariableStore* store = nullptr;
  NvarRecord* nextHead = nullptr;
  NvarRecord* nextCurrent = nullptr;
  VariableStore* nextStore = nullptr;
  const bool found = FindVariable(name, &guid, &nameSize, &head, &current, &store, &nextHead,
                                  &nextCurrent, &nextStore);
  FUZZ_CHECK(found == FindVariable(name, &guid, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr));
  if (!found) return false;
  FUZZ_CHECK(InStoreList(store) && IsValidRecord(head, store) && IsActiveRecord(head));
  FUZZ_CHECK(MatchRecord(head, name, &guid, nullptr, store));
  FUZZ_CHECK(current == FindCurrentRecord(head, store));
  if (nextHead != nullptr) {
    FUZZ_CHECK(InStoreList(nextStore) && (nextStore->Flags & STORE_DEFAULTS) == 0);
    FUZZ_CHECK(MatchRecord(nextHead, name, &guid, nullptr, nextStore));
    FUZZ_CHECK(nextCurrent == FindCurrentRecord(nextHead, nextStore));
  }
  return true;
}

void LookUp(const CHAR16* name, const EFI_GUID& guid) {
  (void)CheckFindVariable(name, guid);
  for (UINT32 i = 0; i < gStateBlock.StoreCount; ++i) {
    const VariableStore* store = &gStateBlock.StoreList[i];
    UINTN nameSize = 0;
    NvarRecord* head = FindVariableInStore(name, &guid, &nameSize, store);
    UINTN size = 0;
    UINT32 attributes = 0;
    NvarRecord* got = nullptr;
    EFI_STATUS status =
        GetVariableFromStore(name, &guid, &attributes, &size, nullptr, store, &got);
    FUZZ_CHECK((head == nullptr) == (status == EFI_NOT_FOUND));
    FUZZ_CHECK(head == nullptr || got == head);
  }
  std::unique_ptr<CHAR16[]> copy(new CHAR16[std::char_traits<CHAR16>::length(name) + 1]);
  std::char_traits<CHAR16>::copy(copy.get(), name, std::char_traits<CHAR16>::length(name) + 1);
  EFI_GUID vendor = guid;
  UINTN size = 0;
  (void)GetVariable(copy.get(), &vendor, nullptr, &size, nullptr);
}

}  // namespace

void LookUpKnownNames() {
  static const CHAR16* const kNames[] = {u"Boot0000",    u"BootOrder",   u"Setup",
                                         u"Lang",        u"StdDefaults", u"MfgDefaults",
                                         u"NvramMailBox", u""};
  static const EFI_GUID kGuids[] = {EFI_GLOBAL_VARIABLE, DefaultsVariableGuid, VendorNvramGuid};
  for (const CHAR16* name : kNames) {
    for (const EFI_GUID& guid : kGuids) LookUp(name, guid);
  }
}

std::vector<VariableName> WalkAllNames() {
  std::unique_ptr<CHAR16[]> name(new CHAR16[kNameBufferChars]);
  name[0] = 0;
  EFI_GUID guid{};
  std::vector<VariableName> names;
  const std::size_t bound = NameBound();
  WalkPosition position;
  for (std::size_t calls = 1;; ++calls) {
    FUZZ_CHECK(calls <= bound);
    UINTN size = kNameBufferChars * sizeof(CHAR16);
    const EFI_STATUS status = GetNextVariableName(&size, name.get(), &guid);
    if (status == EFI_NOT_FOUND) {
      FUZZ_CHECK(name[0] == 0 && gStateBlock.EnumStoreIndex == 0);
      break;
    }
    // Anything else means the walk lost the name it was just given.
    FUZZ_CHECK(status == EFI_SUCCESS);
    FUZZ_CHECK(gStateBlock.EnumStoreIndex < gStateBlock.StoreCount);
    FUZZ_CHECK(position.Advance());
    FUZZ_CHECK(size % 2 == 0 && BoundedNameSize(name.get(), size) == size);
    // An empty name would start the walk over.
    FUZZ_CHECK(size > sizeof(CHAR16));
    if (names.size() < kMaxNamesRead) {
      names.push_back({std::vector<CHAR16>(name.get(), name.get() + size / 2), guid});
    }
  }
  return names;
}

void WalkAllNamesGrowingBuffer() {
  std::vector<CHAR16> name(1, 0);
  EFI_GUID guid{};
  // Each name may cost one EFI_BUFFER_TOO_SMALL first.
  const std::size_t bound = 2 * NameBound();
  WalkPosition position;
  for (std::size_t calls = 1;; ++calls) {
    FUZZ_CHECK(calls <= bound);
    const std::vector<CHAR16> before = name;
    const EFI_GUID guidBefore = guid;
    UINTN size = name.size() * sizeof(CHAR16);
    const EFI_STATUS status = GetNextVariableName(&size, name.data(), &guid);
    if (status == EFI_BUFFER_TOO_SMALL) {
      FUZZ_CHECK(size > name.size() * sizeof(CHAR16) && size % 2 == 0);
      FUZZ_CHECK(name == before && std::memcmp(&guid, &guidBefore, sizeof guid) == 0);
      std::vector<CHAR16> grown(size / 2, 0);
      std::copy(name.begin(), name.end(), grown.begin());
      name = std::move(grown);
      continue;
    }
    if (status == EFI_NOT_FOUND) break;
    FUZZ_CHECK(status == EFI_SUCCESS && BoundedNameSize(name.data(), size) == size);
    // A retry after EFI_BUFFER_TOO_SMALL resumes where the walk stood.
    FUZZ_CHECK(position.Advance());
    // The next call gets a buffer that holds exactly this name.
    name = std::vector<CHAR16>(name.begin(), name.begin() + size / 2);
  }
}

void ReadEveryName(const std::vector<VariableName>& names) {
  std::unique_ptr<UINT8[]> large(new UINT8[kLargeDataBuffer]);
  for (const VariableName& v : names) {
    std::vector<CHAR16> name = v.Name;
    EFI_GUID guid = v.Guid;
    // A name the walk reported is held by some store.
    FUZZ_CHECK(CheckFindVariable(name.data(), guid));
    UINTN size = 0;
    UINT32 attributes = 0;
    const EFI_STATUS first = GetVariable(name.data(), &guid, &attributes, &size, nullptr);
    // The walk reports every store's copy; a lookup finds only the first, which
    // may be hidden at runtime or have lost its data.
    if (first == EFI_NOT_FOUND || first == EFI_ABORTED) continue;
    FUZZ_CHECK(first == EFI_BUFFER_TOO_SMALL || (first == EFI_SUCCESS && size == 0));
    FUZZ_CHECK(!RuntimeFilterInForce() || (attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0);
    const UINTN valueSize = size;
    if (valueSize > 0) {
      std::unique_ptr<UINT8[]> shorter(new UINT8[valueSize - 1]);
      size = valueSize - 1;
      FUZZ_CHECK(GetVariable(name.data(), &guid, nullptr, &size, shorter.get()) ==
                     EFI_BUFFER_TOO_SMALL &&
                 size == valueSize);
    }
    std::unique_ptr<UINT8[]> exact(new UINT8[valueSize]);
    size = valueSize;
    UINT32 again = 0;
    FUZZ_CHECK(GetVariable(name.data(), &guid, &again, &size, exact.get()) == EFI_SUCCESS &&
               size == valueSize && again == attributes);
    size = kLargeDataBuffer;
    FUZZ_CHECK(GetVariable(name.data(), &guid, nullptr, &size, large.get()) == EFI_SUCCESS &&
               size == valueSize && std::memcmp(exact.get(), large.get(), valueSize) == 0);
  }
}

void EnumerationErrors() {
  EFI_GUID guid{};
  UINTN size = 0;
  std::unique_ptr<CHAR16[]> unterminated(new CHAR16[2]{u'A', u'B'});
  size = 2 * sizeof(CHAR16);
  FUZZ_CHECK(GetNextVariableName(&size, unterminated.get(), &guid) == EFI_INVALID_PARAMETER);
  FUZZ_CHECK(GetNextVariableName(nullptr, unterminated.get(), &guid) == EFI_INVALID_PARAMETER);

  // A stale store index is reset and refused.
  std::unique_ptr<CHAR16[]> name(new CHAR16[2]{u'A', 0});
  gStateBlock.EnumStoreIndex = gStateBlock.StoreCount + 3;
  size = 2 * sizeof(CHAR16);
  FUZZ_CHECK(GetNextVariableName(&size, name.get(), &guid) == EFI_INVALID_PARAMETER &&
             gStateBlock.EnumStoreIndex == 0);

  // A name that may or may not exist: any answer, but no lost state.
  size = 2 * sizeof(CHAR16);
  const EFI_STATUS status = GetNextVariableName(&size, name.get(), &guid);
  FUZZ_CHECK(status == EFI_SUCCESS || status == EFI_INVALID_PARAMETER ||
             status == EFI_NOT_FOUND || status == EFI_BUFFER_TOO_SMALL);
  FUZZ_CHECK(gStateBlock.EnumStoreIndex < gStateBlock.StoreCount);

  UINTN dataSize = 4;
  FUZZ_CHECK(GetVariable(name.get(), &guid, nullptr, &dataSize, nullptr) ==
             EFI_INVALID_PARAMETER);
}

void ResumeFromOtherStore(const std::vector<VariableName>& names) {
  // A name passed back while EnumStoreIndex points elsewhere (another caller's
  // walk moved it) is searched again from store 0.
  for (std::size_t i = 0; i < names.size() && i < 4; ++i) {
    std::vector<CHAR16> name = names[i].Name;
    EFI_GUID guid = names[i].Guid;
    gStateBlock.EnumStoreIndex = gStateBlock.StoreCount - 1;
    UINTN size = name.size() * sizeof(CHAR16);
    const EFI_STATUS status = GetNextVariableName(&size, name.data(), &guid);
    FUZZ_CHECK(status == EFI_SUCCESS || status == EFI_INVALID_PARAMETER ||
               status == EFI_NOT_FOUND || status == EFI_BUFFER_TOO_SMALL);
    FUZZ_CHECK(gStateBlock.EnumStoreIndex < gStateBlock.StoreCount);
  }
}

}  // namespace nvfuzz
