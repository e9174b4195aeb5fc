// The parts of the PE/COFF image format that loading a PE32+ driver reads:
// the MS-DOS stub header, the COFF file header, the PE32+ optional header with
// its data directories, the section table and the base relocation blocks. All
// fields are little-endian and packed as the format lays them out; the offsets
// are pinned so that a header can be read by copying its bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::pe {

inline constexpr std::uint16_t kDosMagic = 0x5A4D;         // "MZ"
inline constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kPe32PlusMagic = 0x020B;

// COFF Characteristics.
inline constexpr std::uint16_t kFileRelocsStripped = 0x0001;
inline constexpr std::uint16_t kFileExecutableImage = 0x0002;

// Optional-header Subsystem values of UEFI images.
inline constexpr std::uint16_t kSubsystemEfiApplication = 10;
inline constexpr std::uint16_t kSubsystemEfiBootServiceDriver = 11;
inline constexpr std::uint16_t kSubsystemEfiRuntimeDriver = 12;

// Section Characteristics.
inline constexpr std::uint32_t kSectionUninitializedData = 0x00000080;
inline constexpr std::uint32_t kSectionMemExecute = 0x20000000;
inline constexpr std::uint32_t kSectionMemRead = 0x40000000;
inline constexpr std::uint32_t kSectionMemWrite = 0x80000000;

// Data directory indices.
inline constexpr std::size_t kDirectoryImport = 1;
inline constexpr std::size_t kDirectoryBaseRelocation = 5;
inline constexpr std::size_t kDirectoryBoundImport = 11;
inline constexpr std::size_t kDirectoryDelayImport = 13;
inline constexpr std::size_t kMaxDataDirectories = 16;

// Base relocation types (the high 4 bits of an entry).
inline constexpr std::uint16_t kRelocationAbsolute = 0;  // padding, no fix-up
inline constexpr std::uint16_t kRelocationDir64 = 10;    // 64-bit address += delta

struct DosHeader {
  std::uint16_t Magic;  // kDosMagic
  std::uint8_t Stub[58];
  std::uint32_t NewHeaderOffset;  // e_lfanew: file offset of the PE signature
};
static_assert(sizeof(DosHeader) == 64);
static_assert(offsetof(DosHeader, NewHeaderOffset) == 0x3C);

struct FileHeader {
  std::uint16_t Machine;
  std::uint16_t NumberOfSections;
  std::uint32_t TimeDateStamp;
  std::uint32_t PointerToSymbolTable;  // 0 in images
  std::uint32_t NumberOfSymbols;
  std::uint16_t SizeOfOptionalHeader;  // bytes from the optional header to the section table
  std::uint16_t Characteristics;
};
static_assert(sizeof(FileHeader) == 20);
static_assert(offsetof(FileHeader, SizeOfOptionalHeader) == 16);

struct DataDirectory {
  std::uint32_t VirtualAddress;  // RVA; 0 with Size 0 when absent
  std::uint32_t Size;
};
static_assert(sizeof(DataDirectory) == 8);

struct OptionalHeader64 {
  std::uint16_t Magic;  // kPe32PlusMagic
  std::uint8_t MajorLinkerVersion;
  std::uint8_t MinorLinkerVersion;
  std::uint32_t SizeOfCode;
  std::uint32_t SizeOfInitializedData;
  std::uint32_t SizeOfUninitializedData;
  std::uint32_t AddressOfEntryPoint;  // RVA
  std::uint32_t BaseOfCode;
  std::uint64_t ImageBase;  // the address the image was linked for
  std::uint32_t SectionAlignment;
  std::uint32_t FileAlignment;
  std::uint16_t MajorOperatingSystemVersion;
  std::uint16_t MinorOperatingSystemVersion;
  std::uint16_t MajorImageVersion;
  std::uint16_t MinorImageVersion;
  std::uint16_t MajorSubsystemVersion;
  std::uint16_t MinorSubsystemVersion;
  std::uint32_t Win32VersionValue;
  std::uint32_t SizeOfImage;    // bytes of the mapped image, a multiple of SectionAlignment
  std::uint32_t SizeOfHeaders;  // headers and section table, rounded to FileAlignment
  std::uint32_t CheckSum;
  std::uint16_t Subsystem;
  std::uint16_t DllCharacteristics;
  std::uint64_t SizeOfStackReserve;
  std::uint64_t SizeOfStackCommit;
  std::uint64_t SizeOfHeapReserve;
  std::uint64_t SizeOfHeapCommit;
  std::uint32_t LoaderFlags;
  std::uint32_t NumberOfRvaAndSizes;  // entries of DataDirectories present
  DataDirectory DataDirectories[kMaxDataDirectories];
};
static_assert(sizeof(OptionalHeader64) == 240);
static_assert(offsetof(OptionalHeader64, AddressOfEntryPoint) == 16);
static_assert(offsetof(OptionalHeader64, ImageBase) == 24);
static_assert(offsetof(OptionalHeader64, SectionAlignment) == 32);
static_assert(offsetof(OptionalHeader64, SizeOfImage) == 56);
static_assert(offsetof(OptionalHeader64, Subsystem) == 68);
static_assert(offsetof(OptionalHeader64, NumberOfRvaAndSizes) == 108);
static_assert(offsetof(OptionalHeader64, DataDirectories) == 112);
// The optional header up to the data directories.
inline constexpr std::size_t kOptionalHeader64FixedSize = offsetof(OptionalHeader64, DataDirectories);

struct SectionHeader {
  char Name[8];  // not terminated when all eight bytes are used
  std::uint32_t VirtualSize;     // bytes in memory; zero-filled past SizeOfRawData
  std::uint32_t VirtualAddress;  // RVA
  std::uint32_t SizeOfRawData;   // bytes in the file
  std::uint32_t PointerToRawData;
  std::uint32_t PointerToRelocations;  // 0 in images
  std::uint32_t PointerToLinenumbers;
  std::uint16_t NumberOfRelocations;
  std::uint16_t NumberOfLinenumbers;
  std::uint32_t Characteristics;
};
static_assert(sizeof(SectionHeader) == 40);
static_assert(offsetof(SectionHeader, VirtualAddress) == 12);
static_assert(offsetof(SectionHeader, PointerToRawData) == 20);
static_assert(offsetof(SectionHeader, Characteristics) == 36);

// One block of the base relocation table: the fix-ups of one 4 KiB page,
// followed by (BlockSize - 8) / 2 entries of type << 12 | offset in the page.
struct BaseRelocationBlock {
  std::uint32_t PageRva;
  std::uint32_t BlockSize;  // this header included
};
static_assert(sizeof(BaseRelocationBlock) == 8);

}  // namespace host::pe
