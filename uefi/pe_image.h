// PE32+ (PE/COFF) image headers, the format of UEFI and PI driver images: an
// MS-DOS stub header naming where the PE signature lies, the COFF file header,
// the PE32+ optional header with its data directories, then the section table.
#pragma once

#include "uefi/efi_types.h"

// Constants and byte-exact structures for walking a 64-bit driver image from its first byte to its
// relocations. A reader starts at the DOS header, follows e_lfanew to the NT headers, checks
// signature, machine and magic, and then steps over the optional header to the section table. The
// data directories give addresses in the loaded image, so the section headers are needed to find
// the same bytes in the file. Nothing here parses or checks an image; the static_asserts only hold
// the structures to the format's offsets, so code can lay them over the raw bytes.
inline constexpr UINT16 IMAGE_DOS_SIGNATURE = 0x5A4D;      // "MZ"
inline constexpr UINT32 IMAGE_NT_SIGNATURE = 0x00004550;   // "PE\0\0"
// Magic must be checked before other optional-header fields are used: the 32-bit form has an extra
// field and a narrower ImageBase, so its later offsets differ from IMAGE_OPTIONAL_HEADER64.
inline constexpr UINT16 IMAGE_NT_OPTIONAL_HDR64_MAGIC = 0x020B;
inline constexpr UINT16 IMAGE_NT_OPTIONAL_HDR32_MAGIC = 0x010B;

inline constexpr UINT16 IMAGE_FILE_MACHINE_I386 = 0x014C;
inline constexpr UINT16 IMAGE_FILE_MACHINE_AMD64 = 0x8664;

// IMAGE_FILE_HEADER.Characteristics bits.
inline constexpr UINT16 IMAGE_FILE_RELOCS_STRIPPED = 0x0001;
inline constexpr UINT16 IMAGE_FILE_EXECUTABLE_IMAGE = 0x0002;

inline constexpr UINT16 IMAGE_SUBSYSTEM_EFI_APPLICATION = 10;
inline constexpr UINT16 IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER = 11;
inline constexpr UINT16 IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER = 12;

// Indexes into IMAGE_OPTIONAL_HEADER64.DataDirectory.
inline constexpr UINT32 IMAGE_DIRECTORY_ENTRY_EXPORT = 0;
inline constexpr UINT32 IMAGE_DIRECTORY_ENTRY_IMPORT = 1;
inline constexpr UINT32 IMAGE_DIRECTORY_ENTRY_BASERELOC = 5;
inline constexpr UINT32 IMAGE_DIRECTORY_ENTRY_DEBUG = 6;
inline constexpr UINT32 IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT = 11;
inline constexpr UINT32 IMAGE_DIRECTORY_ENTRY_IAT = 12;
inline constexpr UINT32 IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT = 13;
// The size of the array in the structure, not a promise about a file: an image can declare fewer
// directories in NumberOfRvaAndSizes.
inline constexpr UINT32 IMAGE_NUMBEROF_DIRECTORY_ENTRIES = 16;

// IMAGE_SECTION_HEADER.Characteristics bits.
inline constexpr UINT32 IMAGE_SCN_CNT_CODE = 0x00000020;
inline constexpr UINT32 IMAGE_SCN_CNT_INITIALIZED_DATA = 0x00000040;
inline constexpr UINT32 IMAGE_SCN_CNT_UNINITIALIZED_DATA = 0x00000080;
inline constexpr UINT32 IMAGE_SCN_GPREL = 0x00008000;
inline constexpr UINT32 IMAGE_SCN_MEM_DISCARDABLE = 0x02000000;
inline constexpr UINT32 IMAGE_SCN_MEM_NOT_CACHED = 0x04000000;
inline constexpr UINT32 IMAGE_SCN_MEM_NOT_PAGED = 0x08000000;
inline constexpr UINT32 IMAGE_SCN_MEM_SHARED = 0x10000000;
inline constexpr UINT32 IMAGE_SCN_MEM_EXECUTE = 0x20000000;
inline constexpr UINT32 IMAGE_SCN_MEM_READ = 0x40000000;
// These bits are combined by OR; a typical code section has 0x60000020, which is code, execute and
// read.
inline constexpr UINT32 IMAGE_SCN_MEM_WRITE = 0x80000000;

// Base relocation entry types (the high four bits of each 16-bit entry).
inline constexpr UINT16 IMAGE_REL_BASED_ABSOLUTE = 0;
// Adds the load delta to a 64-bit value. The entry 0xA123 splits into type 0xA, this one, and page
// offset 0x123. ABSOLUTE entries are padding and change nothing.
inline constexpr UINT16 IMAGE_REL_BASED_DIR64 = 10;

struct IMAGE_DOS_HEADER {
  UINT16 e_magic;
  UINT16 e_cblp;
  UINT16 e_cp;
  UINT16 e_crlc;
  UINT16 e_cparhdr;
  UINT16 e_minalloc;
  UINT16 e_maxalloc;
  UINT16 e_ss;
  UINT16 e_sp;
  UINT16 e_csum;
  UINT16 e_ip;
  UINT16 e_cs;
  UINT16 e_lfarlc;
  UINT16 e_ovno;
  UINT16 e_res[4];
  UINT16 e_oemid;
  UINT16 e_oeminfo;
  UINT16 e_res2[10];
  // Read from the image, so it must be checked against the file size before the NT headers are
  // read at that offset.
  UINT32 e_lfanew;  // file offset of the PE signature
};
static_assert(sizeof(IMAGE_DOS_HEADER) == 64);
static_assert(offsetof(IMAGE_DOS_HEADER, e_lfanew) == 0x3C);

struct IMAGE_FILE_HEADER {
  UINT16 Machine;
  UINT16 NumberOfSections;
  UINT32 TimeDateStamp;
  UINT32 PointerToSymbolTable;
  UINT32 NumberOfSymbols;
  // Locates the section table, which starts at e_lfanew + 24 + this value. With e_lfanew 0x80 and
  // the full 240 bytes that is 0x188. Using sizeof instead would miss the table when fewer
  // directories are present.
  UINT16 SizeOfOptionalHeader;
  UINT16 Characteristics;
};
static_assert(sizeof(IMAGE_FILE_HEADER) == 20);
static_assert(offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader) == 16);

struct IMAGE_DATA_DIRECTORY {
  // Relative to the start of the loaded image, not a file offset. The two agree only where a
  // section's file and memory positions match.
  UINT32 VirtualAddress;
  UINT32 Size;
};
static_assert(sizeof(IMAGE_DATA_DIRECTORY) == 8);

struct IMAGE_OPTIONAL_HEADER64 {
  UINT16 Magic;
  UINT8 MajorLinkerVersion;
  UINT8 MinorLinkerVersion;
  UINT32 SizeOfCode;
  UINT32 SizeOfInitializedData;
  UINT32 SizeOfUninitializedData;
  UINT32 AddressOfEntryPoint;
  UINT32 BaseOfCode;
  // The address the image was linked for. Loaded elsewhere, each DIR64 target is adjusted by the
  // actual base minus this value.
  UINT64 ImageBase;
  UINT32 SectionAlignment;
  UINT32 FileAlignment;
  UINT16 MajorOperatingSystemVersion;
  UINT16 MinorOperatingSystemVersion;
  UINT16 MajorImageVersion;
  UINT16 MinorImageVersion;
  UINT16 MajorSubsystemVersion;
  UINT16 MinorSubsystemVersion;
  UINT32 Win32VersionValue;
  UINT32 SizeOfImage;
  UINT32 SizeOfHeaders;
  UINT32 CheckSum;
  UINT16 Subsystem;
  UINT16 DllCharacteristics;
  UINT64 SizeOfStackReserve;
  UINT64 SizeOfStackCommit;
  UINT64 SizeOfHeapReserve;
  UINT64 SizeOfHeapCommit;
  UINT32 LoaderFlags;
  // With 6 directories the header needs only 112 + 6 * 8 = 160 bytes, so an index must be below
  // this count before DataDirectory is read.
  UINT32 NumberOfRvaAndSizes;  // data directories that follow
  IMAGE_DATA_DIRECTORY DataDirectory[IMAGE_NUMBEROF_DIRECTORY_ENTRIES];
};
static_assert(sizeof(IMAGE_OPTIONAL_HEADER64) == 240);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, AddressOfEntryPoint) == 16);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, ImageBase) == 24);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfImage) == 56);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem) == 68);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes) == 108);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) == 112);

struct IMAGE_NT_HEADERS64 {
  UINT32 Signature;
  IMAGE_FILE_HEADER FileHeader;
  IMAGE_OPTIONAL_HEADER64 OptionalHeader;
};
static_assert(sizeof(IMAGE_NT_HEADERS64) == 264);
static_assert(offsetof(IMAGE_NT_HEADERS64, OptionalHeader) == 24);

inline constexpr UINT32 IMAGE_SIZEOF_SHORT_NAME = 8;

struct IMAGE_SECTION_HEADER {
  // Padded with zeros when short, but a name of exactly 8 characters has no terminator, so it must
  // not be treated as a C string.
  UINT8 Name[IMAGE_SIZEOF_SHORT_NAME];
  // When this exceeds SizeOfRawData, the loader fills the rest of the section with zeros; this is
  // how uninitialized data takes no room in the file.
  UINT32 VirtualSize;
  UINT32 VirtualAddress;
  UINT32 SizeOfRawData;
  UINT32 PointerToRawData;
  UINT32 PointerToRelocations;
  UINT32 PointerToLinenumbers;
  UINT16 NumberOfRelocations;
  UINT16 NumberOfLinenumbers;
  UINT32 Characteristics;
};
static_assert(sizeof(IMAGE_SECTION_HEADER) == 40);
static_assert(offsetof(IMAGE_SECTION_HEADER, VirtualAddress) == 12);
static_assert(offsetof(IMAGE_SECTION_HEADER, PointerToRawData) == 20);
static_assert(offsetof(IMAGE_SECTION_HEADER, Characteristics) == 36);

// A block of base relocations: the page's RVA, the block's size in bytes
// (this header included), then 16-bit entries of type and page offset.
struct IMAGE_BASE_RELOCATION {
  UINT32 VirtualAddress;
  // Also the step to the next block. A size of 12 leaves (12 - 8) / 2 = 2 entries; a value below 8
  // cannot hold this header, and 0 would keep a walk from advancing.
  UINT32 SizeOfBlock;
};
static_assert(sizeof(IMAGE_BASE_RELOCATION) == 8);
