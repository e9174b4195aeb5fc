// What `dump` reports about an image, gathered once and printed as text or JSON.
// Offsets are from the start of the image file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "uefi/efi_guid.h"

namespace nvramctl {

struct FfsStateFacts {
  std::uint8_t Stored = 0xFF;     // the State byte as it lies in the file header
  std::uint8_t Logical = 32;      // NOT of the stored byte; 32 = no state (stored 0xFF)
  std::vector<std::string> Bits;  // PI FFS state bits set in Logical
  bool Valid = false;             // EFI_FILE_DATA_VALID and none of the bits 0xE0
  std::string Meaning;
};

struct BlockMapEntry {
  std::uint32_t NumBlocks = 0;
  std::uint32_t Length = 0;
};

struct VolumeFacts {
  std::uint64_t FileSize = 0;
  EFI_GUID FileSystemGuid{};
  std::uint64_t FvLength = 0;
  std::uint32_t Attributes = 0;
  std::uint16_t HeaderLength = 0;
  std::uint16_t Checksum = 0;
  bool ChecksumOk = false;  // the header's 16-bit words sum to 0
  std::uint16_t ExtHeaderOffset = 0;
  std::uint8_t Revision = 0;
  std::vector<BlockMapEntry> BlockMap;
  std::uint32_t HeaderSize = 0;  // GetStoreHeaderSize: where the FFS file header starts

  EFI_GUID FileName{};
  bool IsNvramFile = false;  // the file is named NvramFileGuid
  std::uint8_t FileType = 0;
  std::uint8_t FileAttributes = 0;
  std::uint32_t FileLength = 0;  // the 24-bit Size field
  bool FileHeaderChecksumOk = false;
  FfsStateFacts State;
  std::uint32_t RecordsOffset = 0;  // the main store's HeaderSize
};

enum class RecordKind { Active, Deleted, Update, Invalid };

inline const char* RecordKindName(RecordKind kind) {
  constexpr const char* kNames[] = {"active", "deleted", "update", "invalid"};
  return kNames[static_cast<int>(kind)];
}

struct TrailerFacts {
  std::uint8_t ExtFlags = 0;
  std::uint16_t ExtSize = 0;
  std::optional<std::uint64_t> AuthStamp;               // trailers of 11 bytes or more
  std::optional<std::vector<std::uint8_t>> AuthDigest;  // the 43-byte head trailer
  bool Checksummed = false;                             // ExtFlags has NVAR_EXT_CHECKSUM
  std::uint8_t Checksum = 0;                            // RecordChecksum: 0 when it holds
};

struct RecordFacts {
  std::uint64_t Offset = 0;
  std::uint16_t Size = 0;
  std::uint32_t Signature = 0;
  std::uint8_t Flags = 0;
  std::optional<std::uint32_t> Next;  // none while the link is erased
  RecordKind Kind = RecordKind::Invalid;
  std::string InvalidReason;  // for an invalid record

  // Head records:
  std::optional<std::u16string> Name;     // absent when the name runs past the record
  bool UcsName = false;                   // stored as UCS-2, not one byte per character
  std::optional<std::uint8_t> GuidIndex;  // absent for an inline GUID
  std::optional<EFI_GUID> Guid;           // absent when it lies outside the image

  std::optional<std::uint64_t> DataSize;  // this record's own data
  std::optional<TrailerFacts> Trailer;

  std::optional<std::uint64_t> ChainHead;  // head of the chain that reaches this record
  bool Current = false;                    // the chain's current record
};

struct ChainFacts {
  std::uint64_t Head = 0;
  bool Deleted = false;
  std::optional<std::u16string> Name;
  std::optional<EFI_GUID> Guid;
  std::vector<std::uint64_t> Records;  // head first, by Next, valid records only
  std::optional<std::uint64_t>
      DeadLink;                          // where the last link points when it ends the chain
  bool DeadLinkToOtherVariable = false;  // a valid record of another variable is there
  std::optional<std::uint64_t> Current;  // FindCurrentRecord
  std::optional<std::uint64_t> PresentDataSize;  // GetRecordData
};

struct GuidEntryFacts {
  int Index = 0;
  std::uint64_t Offset = 0;
  EFI_GUID Guid{};
  int Users = 0;  // head records that name this entry
};

struct StoreFacts {
  std::string Name;
  std::uint8_t Flags = 0;
  std::uint64_t BaseOffset = 0;
  std::uint64_t Size = 0;
  std::uint32_t HeaderSize = 0;
  std::uint64_t FirstRecord = 0;
  std::uint64_t FreeStart = 0;
  int GuidCount = 0;  // as the descriptor holds it
  std::uint16_t LastRecordSize = 0;

  std::vector<RecordFacts> Records;  // physical order
  std::uint64_t RecordsEnd = 0;      // where the walk stopped
  std::string EndReason;
  std::uint64_t FreeBytes = 0;  // from RecordsEnd to the bottom of the GUID table
  bool FreeErased = true;       // all of them 0xFF
  std::vector<ChainFacts> Chains;
  int GuidEntriesInUse = 0;  // as a scan of the records finds it
  std::vector<GuidEntryFacts> GuidTable;
};

// One region of a flash part, as Load chooses among them.
struct RegionFacts {
  std::uint64_t Offset = 0;
  FfsStateFacts State;  // of its FFS file; no state when it holds no volume
  bool Loaded = false;  // the region Load takes
};

struct DumpFacts {
  std::string Path;
  std::uint64_t FileSize = 0;  // of the image: the file, or the region of a flash file
  std::optional<std::uint64_t> RegionOffset;  // a flash file's region: where it starts
  std::vector<RegionFacts> Regions;           // a flash file's regions, in flash order
  bool StoreOnly = false;
  std::optional<VolumeFacts> Volume;
  std::vector<StoreFacts> Stores;
};

}  // namespace nvramctl
