/*
 * Builds a HOB list in one fixed block and reads it back. The block starts with the hand-off HOB
 * and ends with an end marker; AddHob overwrites that marker with the new HOB, advances used_ and
 * has WriteEndAndHandOff put a new marker behind it and refresh the hand-off addresses. AddGuidHob
 * and AddNvramHandOff build on AddHob, and lookups walk the finished bytes. Between calls used_
 * counts the end marker and never exceeds capacity_.
 */
#include "host/smm/hob_list.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "host/smm/smram_allocator.h"
#include "store/nvram_guids.h"

namespace host {
namespace {

constexpr std::size_t kHeaderSize = sizeof(EFI_HOB_GENERIC_HEADER);
constexpr std::size_t kGuidHeaderSize = sizeof(EFI_HOB_GUID_TYPE);
constexpr std::size_t kHandOffSize = sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
constexpr std::size_t kMaxHobLength = 0xFFF8;  // the largest multiple of 8 in 16 bits
constexpr UINT32 kBootWithFullConfiguration = 0;

// Adding 7 and clearing the low three bits moves up to the next multiple of 8: 52 becomes 56, and
// 56 stays 56.
constexpr std::size_t RoundUp8(std::size_t value) { return (value + 7) & ~std::size_t{7}; }

// `length` is narrowed to 16 bits, so callers have to keep it within kMaxHobLength.
void WriteHeader(std::uint8_t* at, UINT16 type, std::size_t length) {
  const EFI_HOB_GENERIC_HEADER header{type, static_cast<UINT16>(length), 0};
  std::memcpy(at, &header, sizeof(header));
}

// Put and Get copy bytes instead of casting the pointer, because a byte buffer need not be aligned
// for T.
template <typename T>
void Put(std::uint8_t* data, std::size_t offset, T value) {
  std::memcpy(data + offset, &value, sizeof(value));
}

template <typename T>
T Get(const std::uint8_t* data, std::size_t offset) {
  T value;
  std::memcpy(&value, data + offset, sizeof(value));
  return value;
}

}  // namespace

// The minimum leaves room for the hand-off HOB and the end marker. capacity_ is declared before
// words_, so it is already set when the array is sized from it.
HobList::HobList(std::size_t capacity)
    : capacity_(
          RoundUp8(capacity < kHandOffSize + kHeaderSize ? kHandOffSize + kHeaderSize : capacity)),
      words_(new std::uint64_t[capacity_ / 8]) {
  std::memset(Bytes(), kFreshFill, capacity_);
  std::memset(Bytes(), 0, kHandOffSize);
  WriteHeader(Bytes(), EFI_HOB_TYPE_HANDOFF, kHandOffSize);
  // The end marker is counted before it is written, because WriteEndAndHandOff finds its place by
  // stepping back from used_.
  used_ = kHandOffSize + kHeaderSize;
  WriteEndAndHandOff();
}

void HobList::WriteEndAndHandOff() {
  std::uint8_t* end = Bytes() + used_ - kHeaderSize;
  WriteHeader(end, EFI_HOB_TYPE_END_OF_HOB_LIST, kHeaderSize);
  // The PHIT describes the list's own memory: all of it is the HOB region, and
  // what lies past the end HOB is free.
  const EFI_PHYSICAL_ADDRESS bottom = reinterpret_cast<UINTN>(Bytes());
  EFI_HOB_HANDOFF_INFO_TABLE phit{};
  // Read back first so that the HOB header already in the block survives; only the fields set
  // below change.
  std::memcpy(&phit, Bytes(), sizeof(phit));
  phit.Version = EFI_HOB_HANDOFF_TABLE_VERSION;
  phit.BootMode = kBootWithFullConfiguration;
  phit.EfiMemoryBottom = bottom;
  phit.EfiMemoryTop = bottom + capacity_;
  phit.EfiFreeMemoryBottom = bottom + used_;
  phit.EfiFreeMemoryTop = bottom + capacity_;
  phit.EfiEndOfHobList = reinterpret_cast<UINTN>(end);
  std::memcpy(Bytes(), &phit, sizeof(phit));
}

std::uint8_t* HobList::AddHob(UINT16 type, std::span<const std::uint8_t> body) {
  if (type == EFI_HOB_TYPE_END_OF_HOB_LIST) {
    throw std::invalid_argument("the end-of-list HOB is written by the list itself");
  }
  // The largest body is 0xFFF0 bytes, which with its header gives 0xFFF8. Rounding up therefore
  // cannot pass the 16-bit limit.
  if (body.size() > kMaxHobLength - kHeaderSize) {
    throw std::length_error("HOB longer than its 16-bit length");
  }
  const std::size_t length = RoundUp8(kHeaderSize + body.size());
  // Only `length` more bytes are needed, since the end marker is already part of used_. Both size
  // checks come before the first write, so a throw leaves the list as it was.
  if (length > capacity_ - used_) throw std::length_error("HOB list memory is full");

  std::uint8_t* at = Bytes() + used_ - kHeaderSize;  // where the end HOB was
  WriteHeader(at, type, length);
  std::uint8_t* bodyAt = at + kHeaderSize;
  // Clears the padding as well, which would otherwise still hold the fill pattern or parts of the
  // old end marker. A 20-byte body gives a length of 32 and 4 bytes of zero padding.
  std::memset(bodyAt, 0, length - kHeaderSize);
  if (!body.empty()) std::memcpy(bodyAt, body.data(), body.size());
  used_ += length;
  WriteEndAndHandOff();
  return bodyAt;
}

std::uint8_t* HobList::AddGuidHob(const EFI_GUID& name, std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> body(sizeof(EFI_GUID) + data.size());
  std::memcpy(body.data(), &name, sizeof(EFI_GUID));
  if (!data.empty()) std::memcpy(body.data() + sizeof(EFI_GUID), data.data(), data.size());
  // AddHob returns the address behind the 8-byte header; skipping the 16-byte GUID as well gives
  // the data.
  return AddHob(EFI_HOB_TYPE_GUID_EXTENSION, body) + sizeof(EFI_GUID);
}

std::uint8_t* HobList::AddNvramHandOff(const NvramHandOff& block) {
  // Zeroed first, so the reserved gap between the size and the mode flags is written as zero.
  std::uint8_t data[kHandOffDataSize] = {};
  Put(data, kHandOffNvramAddress, block.NvramAddress);
  Put(data, kHandOffBackupAddress, block.BackupAddress);
  Put(data, kHandOffNvramSize, block.NvramSize);
  Put(data, kHandOffModeFlags, block.ModeFlags);
  return AddGuidHob(NvramHobGuid, data);
}

const std::uint8_t* HobList::FindGuidHobData(const EFI_GUID& name) const {
  // Walked as a consumer walks it: by each HOB's length, after the PHIT.
  std::size_t offset = kHandOffSize;
  // Keeps the header read within the used bytes, even if a damaged length skips past the end
  // marker.
  while (offset + kHeaderSize <= used_) {
    const auto header = Get<EFI_HOB_GENERIC_HEADER>(Bytes(), offset);
    // A length below a header's would loop forever on a damaged list.
    if (header.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || header.HobLength < kHeaderSize) break;
    // The type is checked first because only this kind of HOB has a GUID behind its header. The
    // first match wins when a name occurs twice.
    if (header.HobType == EFI_HOB_TYPE_GUID_EXTENSION &&
        GuidEquals(Get<EFI_GUID>(Bytes(), offset + kHeaderSize), name)) {
      return Bytes() + offset + kGuidHeaderSize;
    }
    offset += header.HobLength;
  }
  return nullptr;
}

std::uint8_t* HobList::NvramHandOffData() {
  // The list's memory is not const, so writing through this pointer is allowed, and
  // NvramHandOffNow sees the change.
  return const_cast<std::uint8_t*>(FindGuidHobData(NvramHobGuid));
}

std::optional<NvramHandOff> HobList::NvramHandOffNow() const {
  const std::uint8_t* data = FindGuidHobData(NvramHobGuid);
  if (data == nullptr) return std::nullopt;
  return NvramHandOff{
      .NvramAddress = Get<UINT64>(data, kHandOffNvramAddress),
      .BackupAddress = Get<UINT64>(data, kHandOffBackupAddress),
      .NvramSize = Get<UINT32>(data, kHandOffNvramSize),
      .ModeFlags = Get<UINT32>(data, kHandOffModeFlags),
  };
}

}  // namespace host
