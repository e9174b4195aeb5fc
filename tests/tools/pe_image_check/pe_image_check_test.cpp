// The image check on the built driver images, and on copies of them patched
// to hold one fault each: the check must name exactly that fault.
#include "pe_image_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "link_map.h"
#include "uefi/pe_image.h"

namespace pe_image_check {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The paths of an image and its link map, and the symbol of its entry function as the map spells
// it. The values come from macros set by the build.
struct BuiltImage {
  const char* File;
  const char* Map;
  const char* Entry;
};
const BuiltImage kBuiltImages[] = {
    {VARIABLE_SMM_IMAGE_FILE, VARIABLE_SMM_IMAGE_MAP, VARIABLE_SMM_IMAGE_ENTRY},
    {SETUP_LAYOUT_SMM_IMAGE_FILE, SETUP_LAYOUT_SMM_IMAGE_MAP, SETUP_LAYOUT_SMM_IMAGE_ENTRY},
};

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// EntryFunction is relative to the image base, the form in which the PE header gives its entry
// point.
struct LoadedImage {
  Bytes Image;
  std::uint32_t EntryFunction = 0;
};

// Takes the expected entry point from the link map and not from the image's own header, so that
// the check compares two independent sources.
LoadedImage Load(const BuiltImage& built) {
  const std::string file = ReadAll(built.File);
  LoadedImage loaded{Bytes(file.begin(), file.end()), 0};
  const auto address = LinkMapSymbolAddress(ReadAll(built.Map), built.Entry);
  EXPECT_TRUE(address.has_value()) << built.Entry;
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, loaded.Image.data(), sizeof dos);
  IMAGE_NT_HEADERS64 nt;
  std::memcpy(&nt, loaded.Image.data() + dos.e_lfanew, sizeof nt);
  // The map lists addresses with the preferred base included. With a base of 0x140000000, a symbol
  // at 0x140001010 becomes 0x1010.
  loaded.EntryFunction = static_cast<std::uint32_t>(address.value_or(0) - nt.OptionalHeader.ImageBase);
  return loaded;
}

// Field offsets of the copy under patch.
std::size_t NtOffset(const Bytes& image) {
  // Read from the image at each call, since e_lfanew says where the PE header starts and the DOS
  // stub before it varies in length.
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, image.data(), sizeof dos);
  return dos.e_lfanew;
}
std::size_t OptionalOffset(const Bytes& image) {
  // The optional header follows the 4-byte signature and the 20-byte file header, so it starts 24
  // bytes into the PE header.
  return NtOffset(image) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader);
}
std::size_t DirectoryOffset(const Bytes& image, UINT32 index) {
  // Directory entries are 8 bytes each and start 112 bytes into the 64-bit optional header; the
  // import directory, index 1, is therefore at 120.
  return OptionalOffset(image) + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) +
         index * sizeof(IMAGE_DATA_DIRECTORY);
}
// Offset of the first section header whose characteristics hold `bits`.
std::size_t SectionWith(const Bytes& image, UINT32 bits) {
  IMAGE_FILE_HEADER file;
  std::memcpy(&file, image.data() + NtOffset(image) + sizeof(UINT32), sizeof file);
  // The section table starts where the recorded size of the optional header ends, which need not
  // be the size of the structure.
  const std::size_t table = OptionalOffset(image) + file.SizeOfOptionalHeader;
  for (std::size_t i = 0; i < file.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER section;
    std::memcpy(&section, image.data() + table + i * sizeof section, sizeof section);
    // All the bits must be set, not just one of them.
    if ((section.Characteristics & bits) == bits) return table + i * sizeof section;
  }
  ADD_FAILURE() << "no section with characteristics " << bits;
  // Falls back to the first section header after recording the failure, so the calling patch still
  // gets an offset to work with.
  return table;
}

// Copies bytes because an offset in the image need not be aligned for T. The size of T decides how
// much is overwritten, so the patches name UINT16 or UINT32 outright where an integer expression
// might be wider than the field.
template <typename T>
void Put(Bytes& image, std::size_t offset, T value) {
  std::memcpy(image.data() + offset, &value, sizeof value);
}
template <typename T>
T Get(const Bytes& image, std::size_t offset) {
  T value;
  std::memcpy(&value, image.data() + offset, sizeof value);
  return value;
}

void AddDirectory(Bytes& image, UINT32 index) {
  // Any bytes of the image will do: a directory that is there at all is the fault.
  Put(image, DirectoryOffset(image, index), IMAGE_DATA_DIRECTORY{0x1000, 0x28});
}

// A named change to a copy of an image, and the one fault the check has to report for it.
struct Patch {
  const char* Name;
  std::function<void(Bytes&)> Apply;
  PeImageFault Expected;
};

// Patches are applied singly to a fresh copy, so they need not undo anything. The last four leave
// headers that cannot be read through: a 32-bit magic, a file that ends right after the optional
// header, a PE header with just 8 bytes of file left, and a file short of its last byte.
const Patch kPatches[] = {
    {"import directory", [](Bytes& i) { AddDirectory(i, IMAGE_DIRECTORY_ENTRY_IMPORT); }, PeImageFault::Imports},
    {"delay-import directory", [](Bytes& i) { AddDirectory(i, IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT); },
     PeImageFault::Imports},
    {"bound-import directory", [](Bytes& i) { AddDirectory(i, IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT); },
     PeImageFault::Imports},
    {"import address table", [](Bytes& i) { AddDirectory(i, IMAGE_DIRECTORY_ENTRY_IAT); }, PeImageFault::Imports},
    {"relocation directory emptied",
     [](Bytes& i) { Put(i, DirectoryOffset(i, IMAGE_DIRECTORY_ENTRY_BASERELOC), IMAGE_DATA_DIRECTORY{}); },
     PeImageFault::NoBaseRelocations},
    {"relocations marked stripped",
     [](Bytes& i) {
       // The flag is added to the existing characteristics; the directory itself stays, so the
       // mark alone has to be enough for the fault.
       const std::size_t at = NtOffset(i) + sizeof(UINT32) + offsetof(IMAGE_FILE_HEADER, Characteristics);
       Put<UINT16>(i, at, static_cast<UINT16>(Get<UINT16>(i, at) | IMAGE_FILE_RELOCS_STRIPPED));
     },
     PeImageFault::NoBaseRelocations},
    {"relocation directory beyond its section",
     [](Bytes& i) {
       // The start stays valid and the size grows by 64 KiB, which carries the end of the
       // directory out of its section.
       const std::size_t at = DirectoryOffset(i, IMAGE_DIRECTORY_ENTRY_BASERELOC) + offsetof(IMAGE_DATA_DIRECTORY, Size);
       Put<UINT32>(i, at, Get<UINT32>(i, at) + 0x10000);
     },
     PeImageFault::NoBaseRelocations},
    {"relocation block size past the directory",
     [](Bytes& i) {
       const auto directory = Get<IMAGE_DATA_DIRECTORY>(i, DirectoryOffset(i, IMAGE_DIRECTORY_ENTRY_BASERELOC));
       // The .reloc section is the only discardable one; its raw data starts with the first block.
       const auto section = Get<IMAGE_SECTION_HEADER>(i, SectionWith(i, IMAGE_SCN_MEM_DISCARDABLE));
       // Turns the directory's virtual address into a file offset: its distance from the section
       // start is the same in memory and in the raw data. When the directory begins the section,
       // that distance is 0 and the block starts at PointerToRawData.
       const std::size_t block = section.PointerToRawData + (directory.VirtualAddress - section.VirtualAddress);
       // Relocation entries are 2 bytes, so the first block claims just one entry more than the
       // whole directory can hold.
       Put<UINT32>(i, block + offsetof(IMAGE_BASE_RELOCATION, SizeOfBlock), directory.Size + 2);
     },
     PeImageFault::NoBaseRelocations},
    {"machine i386",
     [](Bytes& i) { Put<UINT16>(i, NtOffset(i) + sizeof(UINT32), IMAGE_FILE_MACHINE_I386); },
     PeImageFault::WrongMachine},
    {"subsystem EFI application",
     [](Bytes& i) {
       // The image stays a 64-bit EFI image in all other respects; the subsystem value alone has
       // to be noticed.
       Put<UINT16>(i, OptionalOffset(i) + offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem),
                   IMAGE_SUBSYSTEM_EFI_APPLICATION);
     },
     PeImageFault::WrongSubsystem},
    {"subsystem EFI runtime driver",
     [](Bytes& i) {
       Put<UINT16>(i, OptionalOffset(i) + offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem),
                   IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER);
     },
     PeImageFault::WrongSubsystem},
    {"code writable",
     [](Bytes& i) {
       // The code section is already executable, so adding write access completes the forbidden
       // pair.
       const std::size_t at = SectionWith(i, IMAGE_SCN_MEM_EXECUTE) + offsetof(IMAGE_SECTION_HEADER, Characteristics);
       Put<UINT32>(i, at, Get<UINT32>(i, at) | IMAGE_SCN_MEM_WRITE);
     },
     PeImageFault::WritableExecutableSection},
    {"data writable and executable",
     [](Bytes& i) {
       // The first section with initialized data may be read-only, so both bits are set here and
       // the result does not depend on which section is found.
       const std::size_t at =
           SectionWith(i, IMAGE_SCN_CNT_INITIALIZED_DATA) + offsetof(IMAGE_SECTION_HEADER, Characteristics);
       Put<UINT32>(i, at, Get<UINT32>(i, at) | IMAGE_SCN_MEM_WRITE | IMAGE_SCN_MEM_EXECUTE);
     },
     PeImageFault::WritableExecutableSection},
    {"entry moved inside the code",
     [](Bytes& i) {
       // The new address is 16 bytes on and still inside the code, so a mere range check would
       // accept it; it takes the comparison with the link map's address to tell.
       const std::size_t at = OptionalOffset(i) + offsetof(IMAGE_OPTIONAL_HEADER64, AddressOfEntryPoint);
       Put<UINT32>(i, at, Get<UINT32>(i, at) + 16);
     },
     PeImageFault::WrongEntryPoint},
    {"32-bit optional header",
     [](Bytes& i) { Put<UINT16>(i, OptionalOffset(i), IMAGE_NT_OPTIONAL_HDR32_MAGIC); }, PeImageFault::Malformed},
    {"section table cut off", [](Bytes& i) { i.resize(OptionalOffset(i) + sizeof(IMAGE_OPTIONAL_HEADER64)); },
     PeImageFault::Malformed},
    {"PE header beyond the file",
     [](Bytes& i) { Put<UINT32>(i, offsetof(IMAGE_DOS_HEADER, e_lfanew), static_cast<UINT32>(i.size() - 8)); },
     PeImageFault::Malformed},
    {"section data beyond the file", [](Bytes& i) { i.resize(i.size() - 1); }, PeImageFault::Malformed},
};

TEST(PeImageCheck, BuiltImagesPass) {
  for (const BuiltImage& built : kBuiltImages) {
    const LoadedImage loaded = Load(built);
    const PeImageReport report = CheckPeImage(loaded.Image, loaded.EntryFunction);
    // The message is built only when the expectation fails, so front() is not reached on an empty
    // list.
    EXPECT_TRUE(report.Faults.empty()) << built.File << ": " << PeImageFaultText(report.Faults.front());
    // An image can pass with few relocations but not with none; a count of zero here would mean
    // the report did not measure them.
    EXPECT_GT(report.Facts.RelocationBytes, 0u) << built.File;
  }
}

// Runs all patches against both images and compares the whole list of faults, so a second fault
// reported as a side effect fails the test just as a missing one does.
TEST(PeImageCheck, EachPatchedFaultIsNamedAlone) {
  for (const BuiltImage& built : kBuiltImages) {
    const LoadedImage loaded = Load(built);
    for (const Patch& patch : kPatches) {
      Bytes image = loaded.Image;
      patch.Apply(image);
      // The expected entry function is still the one from the unpatched image, which is what
      // exposes the patch that moves the entry point.
      const PeImageReport report = CheckPeImage(image, loaded.EntryFunction);
      EXPECT_EQ(report.Faults, std::vector<PeImageFault>{patch.Expected}) << built.File << ": " << patch.Name;
    }
  }
}

// The reverse of the entry patch: the image is untouched and the expected address is moved by 16,
// which must give the same single fault.
TEST(PeImageCheck, EntryMustBeTheNamedFunction) {
  const LoadedImage loaded = Load(kBuiltImages[0]);
  const PeImageReport report = CheckPeImage(loaded.Image, loaded.EntryFunction + 16);
  EXPECT_EQ(report.Faults, std::vector<PeImageFault>{PeImageFault::WrongEntryPoint});
}

// One symbol is the beginning of the other, so a search by prefix or substring would mix them up;
// "_Z5Entry" is a prefix of both and must find nothing. The word "point" does occur in the map,
// but in the closing line about the entry point and not as a symbol.
TEST(LinkMap, FindsOnlyTheExactSymbol) {
  const std::string map =
      "  Address         Publics by Value              Rva+Base               Lib:Object\n"
      " 0001:00000010       _Z5EntryPv                 0000000140001010     a.o\n"
      " 0001:00000040       _Z5EntryPvEx               0000000140001040     a.o\n"
      " entry point at         0001:00000010\n";
  struct Case {
    const char* Symbol;
    std::optional<std::uint64_t> Expected;
  };
  // The expected values come from the Rva+Base column, not from the section and offset pair at the
  // start of the line.
  const Case cases[] = {
      {"_Z5EntryPv", 0x140001010},
      {"_Z5EntryPvEx", 0x140001040},
      {"_Z5Entry", std::nullopt},
      {"point", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(LinkMapSymbolAddress(map, c.Symbol), c.Expected) << c.Symbol;
}

}  // namespace
}  // namespace pe_image_check
