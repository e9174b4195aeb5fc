#include "host/flash_map/volume_scan.h"

#include <cstring>

#include "base/little_endian.h"
#include "host/flash_map/volume_checksum.h"
#include "host/pe/pe_hex.h"
#include "store/nvram_guids.h"
#include "store/store_header.h"
#include "uefi/firmware_volume.h"

namespace flash_map {

namespace {

// Numbers in messages as the loader's and the tool's are written.
using host::pe::Hex;

constexpr std::uint64_t kMappedTop = 1ull << 32;
constexpr std::size_t kSmallestHeader = sizeof(EFI_FIRMWARE_VOLUME_HEADER);
constexpr std::uint8_t kRawFileType = 0x01;

struct FileSystemName {
  EFI_GUID Guid;
  const char* Kind;
};
constexpr FileSystemName kFileSystems[] = {
    {EFI_FIRMWARE_FILE_SYSTEM2_GUID, "firmware file system 2"},
    {EFI_FIRMWARE_FILE_SYSTEM3_GUID, "firmware file system 3"},
    {EFI_SYSTEM_NV_DATA_FV_GUID, "system NV data"},
};

std::string KindOf(const EFI_GUID& guid) {
  for (const FileSystemName& name : kFileSystems) {
    if (std::memcmp(&name.Guid, &guid, sizeof guid) == 0) return name.Kind;
  }
  return "unknown file system";
}

// Why the header at the start of `volume` (the rest of the image) is none,
// or empty when it holds.
std::string HeaderFault(std::span<const std::uint8_t> volume) {
  const std::uint64_t length = ReadLe64(volume.data() + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength));
  const std::size_t headerLength =
      ReadLe16(volume.data() + offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength));
  if (headerLength < kSmallestHeader || headerLength % 2 != 0) {
    return "its header length " + std::to_string(headerLength) + " is no volume header's";
  }
  if (length < headerLength) return "its length " + Hex(length) + " is shorter than its header";
  if (length > volume.size()) {
    return "its length " + Hex(length) + " runs past the end of the image";
  }
  if (!VolumeChecksumOk(volume, headerLength)) return "its header checksum does not hold";
  return {};
}

// Whether the volume's first file is the raw file the driver keeps its
// store in; its State byte in `state` when it is.
bool HoldsNvramFile(std::span<const std::uint8_t> volume, std::uint8_t& state) {
  const UINT32 headerSize = GetStoreHeaderSize(volume.data(), volume.size());
  if (headerSize == 0 || headerSize + sizeof(EFI_FFS_FILE_HEADER) > volume.size()) return false;
  const std::uint8_t* file = volume.data() + headerSize;
  if (std::memcmp(file, &NvramFileGuid, sizeof(EFI_GUID)) != 0) return false;
  if (file[offsetof(EFI_FFS_FILE_HEADER, Type)] != kRawFileType) return false;
  state = file[offsetof(EFI_FFS_FILE_HEADER, State)];
  return true;
}

}  // namespace

std::variant<std::vector<FirmwareVolume>, std::string> ScanFirmwareVolumes(
    std::span<const std::uint8_t> image) {
  std::vector<FirmwareVolume> volumes;
  std::uint64_t at = 0;
  while (at + kSmallestHeader <= image.size()) {
    const std::span<const std::uint8_t> rest = image.subspan(at);
    if (ReadLe32(rest.data() + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature)) != EFI_FVH_SIGNATURE) {
      at += kVolumeAlignment;
      continue;
    }
    if (const std::string fault = HeaderFault(rest); !fault.empty()) {
      return "the firmware volume at " + Hex(at) + " is damaged: " + fault;
    }
    FirmwareVolume volume;
    volume.Offset = at;
    volume.Size = ReadLe64(rest.data() + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength));
    std::memcpy(&volume.FileSystemGuid, rest.data() + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid),
                sizeof(EFI_GUID));
    volume.Nvram = HoldsNvramFile(rest.first(volume.Size), volume.FileState);
    volume.Kind = volume.Nvram ? "NVRAM store" : KindOf(volume.FileSystemGuid);
    volumes.push_back(volume);
    // The next volume starts on a boundary at or after this one's end.
    at += (volume.Size + kVolumeAlignment - 1) / kVolumeAlignment * kVolumeAlignment;
  }
  return volumes;
}

std::uint64_t FlashAddress(std::uint64_t imageSize, std::uint64_t offset) {
  return kMappedTop - imageSize + offset;
}

}  // namespace flash_map
