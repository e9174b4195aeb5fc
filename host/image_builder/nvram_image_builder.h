// Lays NVRAM store images down byte by byte, independently of the driver's own
// writers, so that readers are checked against bytes. Used by the build-time
// defaults generator, the example images, fuzz seeds, benchmarks and tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "uefi/efi_guid.h"

namespace nvimage {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kValid = 0x80;
inline constexpr std::uint8_t kRuntime = 0x01;
inline constexpr std::uint8_t kAsciiName = 0x02;
inline constexpr std::uint8_t kInlineGuid = 0x04;
inline constexpr std::uint8_t kDataOnly = 0x08;
inline constexpr std::uint8_t kExtTrailer = 0x10;
inline constexpr std::uint8_t kHwErrorRecord = 0x20;
inline constexpr std::uint8_t kAuthWrite = 0x40;

// Size of the volume header that MakeVolumeImage writes: firmware-volume header
// (72 bytes) plus the raw FFS file header (24 bytes).
inline constexpr std::size_t kVolumeHeaderSize = 72 + 24;

inline Bytes GuidBytes(const EFI_GUID& guid) {
  Bytes out(16);
  std::memcpy(out.data(), &guid, 16);
  return out;
}

// A store image: records grow from `headerSize` up, the GUID table from the top down.
class StoreImageBuilder {
 public:
  explicit StoreImageBuilder(std::size_t size, std::size_t headerSize = 0)
      : image_(size, 0xFF), cursor_(headerSize) {}

  // Writes the GUID table entry `index` (entry 0 is the image's last 16 bytes).
  StoreImageBuilder& Guid(std::size_t index, const EFI_GUID& guid) {
    std::memcpy(&image_[image_.size() - 16 * (index + 1)], &guid, 16);
    return *this;
  }

  // Appends raw bytes at the cursor; returns their offset.
  std::size_t Raw(const Bytes& bytes) {
    std::size_t at = cursor_;
    std::memcpy(&image_[at], bytes.data(), bytes.size());
    cursor_ += bytes.size();
    return at;
  }

  // A head record whose GUID is GUID table entry `guidIndex`. The name is stored
  // one byte per character when `flags` has kAsciiName, else as UCS-2.
  std::size_t HeadRecord(std::uint8_t flags, std::uint8_t guidIndex, std::u16string_view name,
                         const Bytes& data, const Bytes& trailer = {}) {
    Bytes body{guidIndex};
    AppendName(body, flags, name);
    return Record(flags, body, data, trailer);
  }

  // A head record carrying its GUID inline (kInlineGuid is added to `flags`).
  std::size_t InlineHeadRecord(std::uint8_t flags, const EFI_GUID& guid, std::u16string_view name,
                               const Bytes& data, const Bytes& trailer = {}) {
    flags |= kInlineGuid;
    Bytes body = GuidBytes(guid);
    AppendName(body, flags, name);
    return Record(flags, body, data, trailer);
  }

  // An update record (kDataOnly is added to `flags`).
  std::size_t UpdateRecord(std::uint8_t flags, const Bytes& data, const Bytes& trailer = {}) {
    return Record(flags | kDataOnly, {}, data, trailer);
  }

  // Header, body, data and trailer, with the signature and an erased link.
  std::size_t Record(std::uint8_t flags, const Bytes& body, const Bytes& data,
                     const Bytes& trailer) {
    std::size_t size = 10 + body.size() + data.size() + trailer.size();
    Bytes record{'N', 'V', 'A', 'R', static_cast<std::uint8_t>(size),
                 static_cast<std::uint8_t>(size >> 8), 0xFF, 0xFF, 0xFF, flags};
    record.insert(record.end(), body.begin(), body.end());
    record.insert(record.end(), data.begin(), data.end());
    record.insert(record.end(), trailer.begin(), trailer.end());
    return Raw(record);
  }

  // Programs the Next field of the record at `from` to point at `to`.
  StoreImageBuilder& Link(std::size_t from, std::size_t to) {
    std::size_t next = to - from;
    image_[from + 6] = static_cast<std::uint8_t>(next);
    image_[from + 7] = static_cast<std::uint8_t>(next >> 8);
    image_[from + 8] = static_cast<std::uint8_t>(next >> 16);
    return *this;
  }

  // Clears NVAR_VALID of the record at `at`.
  StoreImageBuilder& Delete(std::size_t at) {
    image_[at + 9] &= static_cast<std::uint8_t>(~kValid);
    return *this;
  }

  // Erases the signature of the record at `at`, as if its write had stopped
  // just before the signature was programmed.
  StoreImageBuilder& Unsign(std::size_t at) {
    std::memset(&image_[at], 0xFF, 4);
    return *this;
  }

  std::uint8_t& At(std::size_t offset) { return image_[offset]; }
  std::size_t Cursor() const { return cursor_; }
  Bytes& Image() { return image_; }

 private:
  static void AppendName(Bytes& body, std::uint8_t flags, std::u16string_view name) {
    for (char16_t c : name) {
      body.push_back(static_cast<std::uint8_t>(c));
      if ((flags & kAsciiName) == 0) body.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    body.push_back(0);
    if ((flags & kAsciiName) == 0) body.push_back(0);
  }

  Bytes image_;
  std::size_t cursor_;
};

// Deterministic bytes standing for opaque values (setup blobs, keys, paths).
inline Bytes Filler(std::size_t size, std::uint32_t seed) {
  Bytes out(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

// Trailer of an authenticated head record: ExtFlags, AuthStamp, AuthDigest, ExtSize 43.
inline Bytes AuthHeadTrailer(std::uint8_t extFlags, std::uint64_t stamp, std::uint8_t digestFill) {
  Bytes t{extFlags};
  for (int i = 0; i < 8; ++i) t.push_back(static_cast<std::uint8_t>(stamp >> (8 * i)));
  t.insert(t.end(), 32, digestFill);
  t.push_back(43);
  t.push_back(0);
  return t;
}

// Trailer of an authenticated update record: ExtFlags 0, AuthStamp, ExtSize 11.
inline Bytes AuthUpdateTrailer(std::uint64_t stamp) {
  Bytes t{0x00};
  for (int i = 0; i < 8; ++i) t.push_back(static_cast<std::uint8_t>(stamp >> (8 * i)));
  t.push_back(11);
  t.push_back(0);
  return t;
}

// An extended volume header: its ExtHeaderOffset and ExtHeaderSize (offset 0: none).
struct ExtendedHeader {
  std::size_t Offset = 0;
  std::uint32_t Size = 0;
};

// Where the raw file's header starts: after the 72-byte volume header, or
// after the extended header, 8-aligned. The records follow it, 24 bytes on.
inline std::size_t FileHeaderOffset(const ExtendedHeader& ext) {
  return ext.Offset == 0 ? 72 : (ext.Offset + ext.Size + 7) & ~std::size_t{7};
}
inline std::size_t RecordsOffset(const ExtendedHeader& ext) { return FileHeaderOffset(ext) + 24; }

// A firmware volume of `size` bytes holding one raw FFS file whose contents are
// the records: FV header with a one-entry block map of 4 KiB blocks, the
// extended header `ext` if any (FvName, ExtHeaderSize, then one GUID-typed
// entry filling the rest when there is room for one), then the 24-byte file
// header, which runs to the end of the volume. Records start at
// RecordsOffset(ext): kVolumeHeaderSize without an extended header.
// Offsets and sizes that no reader accepts are laid down all the same.
inline Bytes MakeVolumeImage(std::size_t size, const EFI_GUID& fileName,
                             const ExtendedHeader& ext = {}) {
  Bytes image(size, 0xFF);
  auto put = [&](std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  std::memset(image.data(), 0, 72);
  // FileSystemGuid: EFI_SYSTEM_NV_DATA_FV_GUID.
  const EFI_GUID nvData = MakeGuid("FFF12B8D-7696-4C8B-A985-2747075B4F50");
  const auto* nvDataBytes = reinterpret_cast<const std::uint8_t*>(&nvData);
  std::copy(nvDataBytes, nvDataBytes + 16, image.begin() + 16);
  put(0x20, size, 8);            // FvLength
  put(0x28, 0x4856465F, 4);      // "_FVH"
  put(0x2C, 0x0004FEFF, 4);      // Attributes: erase polarity 1, read/write enabled
  put(0x30, 72, 2);              // HeaderLength
  put(0x34, ext.Offset, 2);      // ExtHeaderOffset
  image[0x37] = 2;               // Revision
  put(0x38, size / 4096, 4);     // NumBlocks
  put(0x3C, 4096, 4);            // Length
  put(0x40, 0, 8);               // block map terminator
  if (ext.Offset != 0) {
    const EFI_GUID fvName = MakeGuid("3C1D6A52-8E0F-4B27-9D54-A1E2F3B4C5D6");
    std::memcpy(&image[ext.Offset], &fvName, 16);
    put(ext.Offset + 16, ext.Size, 4);
    const std::size_t rest = ext.Size > 20 ? ext.Size - 20 : 0;
    std::memset(&image[ext.Offset + 20], 0, rest);
    if (rest >= 20) {  // EFI_FV_EXT_TYPE_GUID_TYPE: size, type, FormatType, data
      put(ext.Offset + 20, rest, 2);
      put(ext.Offset + 22, 0x0002, 2);
      std::memcpy(&image[ext.Offset + 24], &fvName, 16);
    }
  }
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < 72; i += 2) sum = static_cast<std::uint16_t>(sum + (image[i] | (image[i + 1] << 8)));
  put(0x32, static_cast<std::uint16_t>(0 - sum), 2);  // Checksum

  const std::size_t file = FileHeaderOffset(ext);
  std::memcpy(&image[file], &fileName, 16);
  const std::size_t fileSize = size - file;
  image[file + 16] = 0;     // HeaderChecksum, set below
  image[file + 17] = 0xAA;  // FileChecksum: no file checksum
  image[file + 18] = 0x01;  // EFI_FV_FILETYPE_RAW
  image[file + 19] = 0x00;  // Attributes
  put(file + 20, fileSize, 3);
  image[file + 23] = 0;
  std::uint8_t headerSum = 0;
  for (std::size_t i = 0; i < 24; ++i) {
    if (i != 17 && i != 23) headerSum = static_cast<std::uint8_t>(headerSum + image[file + i]);
  }
  image[file + 16] = static_cast<std::uint8_t>(0 - headerSum);
  // State, stored inverted: logical 0x0F, the state of a region in use.
  image[file + 23] = 0xF0;
  return image;
}

}  // namespace nvimage
