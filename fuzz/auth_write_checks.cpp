/*
 * Judges an accepted variable write by comparing the variables served before and after it with the
 * request. CheckAcceptedWrite first rules out side effects on other variables, then strips the
 * descriptor of an authenticated write and compares what the variable now holds with the payload.
 * For an authenticated append to a signature-list variable it hands the old value, the payload and
 * the added bytes to IsDeduplicatedAppend. Lists are read through WholeList, whose result points
 * into the caller's buffer.
 */
#include "fuzz/auth_write_checks.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>

#include "base/little_endian.h"
#include "fuzz/fuzz_check.h"
#include "secureboot/secure_boot_state.h"
#include "uefi/variable_authentication.h"

namespace nvfuzz {
namespace {

constexpr std::size_t kListHeaderSize = 28;  // SignatureType, ListSize, HeaderSize, SignatureSize
constexpr std::size_t kOwnerSize = 16;

// A whole EFI_SIGNATURE_LIST at the start of `bytes`, as the driver's walks
// take one: the header and the whole list present, the list no shorter than
// its header.
struct ListView {
  std::span<const std::uint8_t> Type;  // 16 bytes
  std::uint32_t ListSize;
  std::uint32_t HeaderSize;
  std::uint32_t SignatureSize;
  std::size_t Entries;
  std::span<const std::uint8_t> Entry(std::size_t i, std::span<const std::uint8_t> list) const {
    // The span must begin at this list's own header, and i must be below Entries. With HeaderSize
    // 0 and SignatureSize 48, entry 2 starts at 28 + 0 + 96 = 124.
    return list.subspan(kListHeaderSize + HeaderSize + i * SignatureSize, SignatureSize);
  }
};

std::optional<ListView> WholeList(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kListHeaderSize) return std::nullopt;
  ListView list{bytes.first(16), ReadLe32(bytes.data() + 16), ReadLe32(bytes.data() + 20),
                ReadLe32(bytes.data() + 24), 0};
  // ListSize is tested against 28 before the subtraction, which therefore cannot wrap. That
  // minimum also makes the callers' loops advance on each round, so they end.
  if (list.ListSize > bytes.size() || list.ListSize < kListHeaderSize ||
      list.HeaderSize > list.ListSize - kListHeaderSize) {
    return std::nullopt;
  }
  // A zero SignatureSize leaves Entries at 0 instead of dividing by zero. Otherwise the division
  // rounds down, so a tail shorter than one signature is not counted.
  if (list.SignatureSize != 0) {
    list.Entries = (list.ListSize - kListHeaderSize - list.HeaderSize) / list.SignatureSize;
  }
  return list;
}

// Type, SignatureSize and signature data of every entry of the whole lists.
using EntryKey = std::tuple<ByteVector, std::uint32_t, ByteVector>;

std::set<EntryKey> EntriesOf(std::span<const std::uint8_t> bytes) {
  std::set<EntryKey> entries;
  while (const std::optional<ListView> list = WholeList(bytes)) {
    // An entry no longer than its owner GUID has no data to compare.
    if (list->SignatureSize > kOwnerSize) {
      for (std::size_t i = 0; i < list->Entries; ++i) {
        const auto entry = list->Entry(i, bytes).subspan(kOwnerSize);
        // The key leaves out the owner GUID, so the same hash stored under another owner counts as
        // the same entry.
        entries.emplace(ByteVector(list->Type.begin(), list->Type.end()), list->SignatureSize,
                        ByteVector(entry.begin(), entry.end()));
      }
    }
    bytes = bytes.subspan(list->ListSize);
  }
  return entries;
}

bool Holds(const std::set<EntryKey>& entries, const ListView& list,
           std::span<const std::uint8_t> entry) {
  // A shorter entry cannot be split after the owner GUID. One of exactly 16 bytes passes but has
  // empty data, which EntriesOf does not record, so it is not held either.
  if (list.SignatureSize < kOwnerSize) return false;
  const auto data = entry.subspan(kOwnerSize);
  return entries.count({ByteVector(list.Type.begin(), list.Type.end()), list.SignatureSize,
                        ByteVector(data.begin(), data.end())}) != 0;
}

bool Equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

bool IsDeduplicatedAppend(std::span<const std::uint8_t> existing,
                          std::span<const std::uint8_t> payload,
                          std::span<const std::uint8_t> appended) {
  const std::set<EntryKey> stored = EntriesOf(existing);
  while (const std::optional<ListView> list = WholeList(payload)) {
    const auto whole = payload.first(list->ListSize);
    std::vector<std::span<const std::uint8_t>> kept;
    for (std::size_t i = 0; i < list->Entries; ++i) {
      // Only the old value is consulted, so a signature repeated within the payload is kept each
      // time.
      if (!Holds(stored, *list, list->Entry(i, whole))) kept.push_back(list->Entry(i, whole));
    }
    // Three 48-byte entries with no extra header make a list of 172 bytes; if one is already
    // stored, 28 + 2 * 48 = 124 remain.
    const std::size_t keptSize = kListHeaderSize + list->HeaderSize + kept.size() * list->SignatureSize;
    // A list that had no entries to begin with is not counted as emptied, so its header must still
    // appear.
    const bool empty = kept.empty() && list->Entries != 0;
    // A list whose entries are all dropped may be gone altogether.
    const bool gone = empty && (appended.size() < keptSize ||
                                !Equal(appended.first(16), list->Type) ||
                                ReadLe32(appended.data() + 16) != keptSize);
    if (!gone) {
      // The size test comes first to keep the later subspans in range. Bytes 20 to 27 hold
      // HeaderSize and SignatureSize, which dropping entries must not alter.
      if (appended.size() < keptSize || !Equal(appended.first(16), list->Type) ||
          ReadLe32(appended.data() + 16) != keptSize ||
          !Equal(appended.subspan(20, 8), whole.subspan(20, 8)) ||
          !Equal(appended.subspan(kListHeaderSize, list->HeaderSize),
                 whole.subspan(kListHeaderSize, list->HeaderSize))) {
        return false;
      }
      std::size_t at = kListHeaderSize + list->HeaderSize;
      for (const auto& entry : kept) {
        if (!Equal(appended.subspan(at, entry.size()), entry)) return false;
        at += entry.size();
      }
      appended = appended.subspan(keptSize);
    }
    payload = payload.subspan(list->ListSize);
  }
  // The rest of the payload is no whole list and must match exactly, so surplus bytes in the
  // appended part fail too.
  return Equal(payload, appended);
}

void CheckAcceptedWrite(const RequestedWrite& write, const ServedVariables& before,
                        const ServedVariables& after) {
  const ServedKey key = KeyOf(write.Variable->Name, write.Variable->Guid);
  for (const auto& [other, value] : after) {
    // This pass catches variables that were added or changed; the next one catches those that
    // disappeared.
    if (other == key || IsModeVariable(other)) continue;
    const auto found = before.find(other);
    FUZZ_CHECK(found != before.end() && found->second == value);
  }
  for (const auto& [other, value] : before) {
    FUZZ_CHECK(other == key || IsModeVariable(other) || after.count(other) != 0);
  }

  const auto old = before.find(key);
  const auto now = after.find(key);
  const bool existed = old != before.end();
  // An append whose signatures are all stored already may change nothing, so this case skips the
  // payload checks.
  if (existed && now != after.end() && now->second == old->second) return;  // unchanged

  const UINT32 attributes = write.Attributes;
  // Count-based variables can only be deleted, and none exists here.
  FUZZ_CHECK((attributes & EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS) == 0);
  // The stored attribute counts as well, so a request without the bit still needs a descriptor
  // when the variable has it.
  const bool authenticated =
      (attributes & EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS) != 0 ||
      (existed && (old->second.Attributes & EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS) != 0);
  std::span<const std::uint8_t> payload = write.Data;
  if (authenticated) {
    // An accepted descriptor lies whole in the data; the payload follows it.
    FUZZ_CHECK(payload.size() >= AUTHENTICATION_2_HEADER_SIZE);
    // Widening before the addition keeps a huge length from wrapping: 0xFFFFFFF8 + 16 would be 8
    // in 32 bits. The 16 is the timestamp in front of the length field.
    const std::uint64_t descriptor = std::uint64_t{ReadLe32(payload.data() + 16)} + 16;
    FUZZ_CHECK(descriptor <= payload.size());
    payload = payload.subspan(static_cast<std::size_t>(descriptor));
  }
  const bool append = (attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  if (now == after.end()) {
    // Gone: the request was a delete.
    FUZZ_CHECK((attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0 || (!append && payload.empty()));
    return;
  }
  const std::span<const std::uint8_t> value = now->second.Data;
  // An append to a variable that did not exist has no old value to filter against, so the payload
  // must be stored verbatim.
  if (!append || !existed) {
    FUZZ_CHECK(Equal(value, payload));
    return;
  }
  const std::span<const std::uint8_t> oldValue = old->second.Data;
  // An append must leave the old bytes as an untouched prefix; the size is compared first so that
  // first() stays in range.
  FUZZ_CHECK(value.size() >= oldValue.size() && Equal(value.first(oldValue.size()), oldValue));
  const auto added = value.subspan(oldValue.size());
  // Only the payloads of the key variables are signature lists.
  const KeyVariableClass kind = write.Variable->Class;
  if (!authenticated || kind == KEY_CLASS_PRIVATE || kind == KEY_CLASS_OS_RECOVERY) {
    FUZZ_CHECK(Equal(added, payload));
  } else {
    FUZZ_CHECK(IsDeduplicatedAppend(oldValue, payload, added));
  }
}

}  // namespace nvfuzz
