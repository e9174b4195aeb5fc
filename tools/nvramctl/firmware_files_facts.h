// What `dump` reports of a volume in the firmware file system (a driver
// volume such as nvram_drivers.fv, not an NVRAM store): its header and every
// FFS file with its sections. Offsets are from the start of the file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dump_facts.h"
#include "uefi/efi_guid.h"

namespace nvramctl {

struct FirmwareSectionFacts {
  std::uint64_t Offset = 0;
  std::uint32_t Size = 0;  // header included
  std::uint8_t Type = 0;
  std::optional<std::u16string> UiName;       // a user-interface section's name
  std::optional<std::string> Dependencies;    // a dependency expression, as text
};

enum class DataChecksum { Holds, DoesNotHold, NotKept, WrongFixedValue };

struct FirmwareFileFacts {
  std::uint64_t Offset = 0;
  EFI_GUID Name{};
  std::uint8_t Type = 0;
  std::uint8_t Attributes = 0;
  std::uint64_t Size = 0;  // header included
  bool HeaderChecksumOk = false;
  DataChecksum Data = DataChecksum::DoesNotHold;
  FfsStateFacts State;
  std::vector<FirmwareSectionFacts> Sections;  // of a file type that has sections
  std::string SectionsMalformed;               // why the section walk stopped early
};

struct FirmwareVolumeFacts {
  std::string Path;
  std::uint64_t FileSize = 0;
  EFI_GUID FileSystemGuid{};
  std::uint64_t FvLength = 0;
  std::uint32_t Attributes = 0;
  std::uint16_t HeaderLength = 0;
  bool ChecksumOk = false;
  std::uint16_t ExtHeaderOffset = 0;
  std::uint8_t Revision = 0;
  std::vector<BlockMapEntry> BlockMap;
  std::vector<FirmwareFileFacts> Files;
  std::uint64_t FreeSpaceOffset = 0;  // where the files end
  bool FreeSpaceErased = true;        // every byte from there to FvLength is 0xFF
  std::string Malformed;              // why the file walk stopped before the free space
};

// Whether `image` starts with a volume header of the firmware file system
// (revision 2 or 3) whose header lies inside it.
bool IsFirmwareFileVolume(std::span<const std::uint8_t> image);

// The facts of such a volume; every size is checked against the bytes there.
FirmwareVolumeFacts ReadFirmwareVolumeFacts(std::span<const std::uint8_t> image,
                                            const std::string& path);

// Names of FFS file and section types ("MM", "PE32", ...), or "" when unknown.
const char* FfsFileTypeName(std::uint8_t type);
const char* FfsSectionTypeName(std::uint8_t type);
const char* DataChecksumText(DataChecksum checksum);

}  // namespace nvramctl
