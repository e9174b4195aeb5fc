// The PE32+ loader's checks of an image file, which comes from outside the
// tool: the test image as the linker made it is accepted, and each way of
// breaking it (each rule for images broken once) is refused with a message
// that says what is wrong.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "uefi/pe_image.h"
#include "host/pe/pe_image.h"
#include "pe_test_image_file.h"

namespace {

using host::pe::ParsePeImage;
using host::pe::PeImageError;
using pe_test::ImageEditor;

// Every malformed case starts from these same bytes, so their acceptance here shows that a later
// refusal comes from the edit and not from the image itself. The expected size and base are read
// from the headers through the editor, which keeps the parser from being compared with its own
// result.
TEST(PeImage, TheLinkersImageIsLaidOutWithItsFixups) {
  const std::vector<std::uint8_t> file = pe_test::TestImageBytes();
  const host::pe::PeImage image = ParsePeImage(file);
  std::vector<std::uint8_t> copy = file;
  const ImageEditor editor(copy);
  EXPECT_EQ(image.Layout.size(), editor.Optional().SizeOfImage);
  EXPECT_EQ(image.LinkBase, editor.Optional().ImageBase);
  // Its tables of string and function pointers need fix-ups.
  EXPECT_GE(image.Fixups.size(), 6u);
  // Both flags gather over the whole loop, so the order of the sections does not matter. A section
  // counts only with the right name and the right protections together: a .text that is also
  // writable leaves code false.
  bool code = false, writable = false;
  for (const host::pe::PeSection& section : image.Sections) {
    code |= section.Name == ".text" && section.Execute && !section.Write;
    writable |= section.Name == ".data" && section.Write && !section.Execute;
  }
  EXPECT_TRUE(code);
  EXPECT_TRUE(writable);
}

// One way to break the image. Break edits the bytes in place and may also shorten them, which is
// why it takes the whole vector and not an editor.
struct Malformed {
  const char* Name;
  std::function<void(std::vector<std::uint8_t>&)> Break;
  const char* Message;  // a part of what the refusal must say
};

// Field is the type handed to Write, so callers name it to match the header field. Deduced from a
// literal such as 0x010B it would be int, which is wider than the two-byte Magic. The offset and
// value are captured by copy because the returned function runs long after this call has ended.
template <typename Field>
std::function<void(std::vector<std::uint8_t>&)> SetOptional(std::size_t offset, Field value) {
  return [=](std::vector<std::uint8_t>& bytes) {
    ImageEditor editor(bytes);
    editor.Write(editor.OptionalHeaderOffset() + offset, value);
  };
}

// The new value comes from a function because the table is built before there are any image bytes
// to read; it is called when the case runs. Field has to be spelled out by the caller, since it
// cannot be deduced from a lambda. The name is captured as a pointer, so it must outlive the
// table, as a string literal does.
template <typename Field>
std::function<void(std::vector<std::uint8_t>&)> SetSection(const char* name, std::size_t offset,
                                                           std::function<Field(const ImageEditor&)> value) {
  return [=](std::vector<std::uint8_t>& bytes) {
    ImageEditor editor(bytes);
    const std::size_t section = editor.SectionOffset(editor.SectionNamed(name));
    editor.Write(section + offset, value(editor));
  };
}

// Reads the header as it stands in the bytes at that moment, so an edit made earlier in the same
// case shows in the result.
std::uint32_t VirtualAddressOf(const ImageEditor& editor, const char* name) {
  return editor.Section(editor.SectionNamed(name)).VirtualAddress;
}

// The sum wraps at the width of Field, which lets a delta from kMinus subtract: 0x5000 plus
// kMinus(0x1000) is stored as 0x4000. The cast brings the sum back to Field where a narrow type
// was promoted to int.
template <typename Field>
std::function<void(std::vector<std::uint8_t>&)> AddToOptional(std::size_t offset, Field delta) {
  return [=](std::vector<std::uint8_t>& bytes) {
    ImageEditor editor(bytes);
    const std::size_t at = editor.OptionalHeaderOffset() + offset;
    editor.Write<Field>(at, static_cast<Field>(editor.Read<Field>(at) + delta));
  };
}

// For four-byte fields only, since the read and the write are fixed at 32 bits. Adding 0x200 to
// the 0x200 raw bytes of .data gives the 0x400 that its refusal names.
std::function<void(std::vector<std::uint8_t>&)> AddToSection(const char* name, std::size_t offset,
                                                             std::uint32_t delta) {
  return [=](std::vector<std::uint8_t>& bytes) {
    ImageEditor editor(bytes);
    const std::size_t at = editor.SectionOffset(editor.SectionNamed(name)) + offset;
    editor.Write<std::uint32_t>(at, editor.Read<std::uint32_t>(at) + delta);
  };
}

// A field of one section set from what the editor reads of another (or the same).
std::function<void(std::vector<std::uint8_t>&)> CopySectionField(const char* to, const char* from,
                                                                 std::size_t offset) {
  // The destination is named first and the source second. The value is read in full before the
  // write, and its 32-bit type also sets the type of the write, so this suits four-byte fields
  // only.
  return [=](std::vector<std::uint8_t>& bytes) {
    ImageEditor editor(bytes);
    const auto value = editor.Read<std::uint32_t>(editor.SectionOffset(editor.SectionNamed(from)) + offset);
    editor.Write(editor.SectionOffset(editor.SectionNamed(to)) + offset, value);
  };
}

// Bits are set first and cleared second, so a bit named in both ends up clear. Flags in neither
// argument keep the linker's values, which leaves the rest of the section's description as it was.
std::function<void(std::vector<std::uint8_t>&)> ChangeSectionFlags(const char* name, std::uint32_t set,
                                                                   std::uint32_t clear) {
  return [=](std::vector<std::uint8_t>& bytes) {
    ImageEditor editor(bytes);
    const std::size_t at = editor.SectionOffset(editor.SectionNamed(name)) + offsetof(IMAGE_SECTION_HEADER, Characteristics);
    editor.Write<std::uint32_t>(at, (editor.Read<std::uint32_t>(at) | set) & ~clear);
  };
}

// Unsigned arithmetic wraps by definition, so kMinus(0x10) is 0xFFFFFFF0 and adding it to a 32-bit
// field takes 0x10 away. It works for 32-bit sums only: widened to 64 bits, the same delta would
// add almost 4 GiB.
constexpr std::uint32_t kMinus(std::uint32_t value) { return 0u - value; }

// Replaces the address and the size together, so a caller who wants to keep one of them has to
// write that field alone, as GapBetweenSections does.
void SetDirectory(std::vector<std::uint8_t>& bytes, std::size_t index, IMAGE_DATA_DIRECTORY directory) {
  ImageEditor editor(bytes);
  editor.Write(editor.DirectoryOffset(index), directory);
}

// The entry lands right behind the header of the first block. Its top four bits are the relocation
// type and its low twelve the offset in the page, so 3u << 12 is type 3 at offset 0.
void SetFirstRelocationEntry(std::vector<std::uint8_t>& bytes, std::uint16_t entry) {
  ImageEditor editor(bytes);
  editor.Write(editor.RelocationTableOffset() + sizeof(IMAGE_BASE_RELOCATION), entry);
}

// Cases do not build on one another, since each runs on a fresh copy of the image. Several
// messages hold numbers of the linker's layout: file alignment 0x200, .data at RVA 0x3000 with
// 0x10 bytes in memory, .reloc at 0x4000, the image ending at 0x5000. A test image with another
// layout needs these rows changed too. Where an edit breaks more than one rule, the expected text
// also depends on which check the parser makes first.
const Malformed kMalformed[] = {
    {"EmptyFile", [](auto& bytes) { bytes.clear(); }, "truncated: the MS-DOS header"},
    {"NoMzSignature", [](auto& bytes) { bytes[0] = 'Z'; }, "no MZ signature"},
    {"PeHeaderPastTheFile",
     [](auto& bytes) { ImageEditor(bytes).Write<std::uint32_t>(0x3C, static_cast<std::uint32_t>(bytes.size())); },
     "truncated: the PE signature"},
    {"CutInsideTheOptionalHeader",
     [](auto& bytes) { bytes.resize(ImageEditor(bytes).OptionalHeaderOffset() + 40); },
     "truncated: the optional header"},
    {"CutInsideASection",
     [](auto& bytes) {
       // The headers stay whole and four bytes of the section's data remain, so the refusal has to
       // come from comparing the section's raw range with the file's length.
       const ImageEditor editor(bytes);
       bytes.resize(editor.Section(editor.SectionNamed(".rdata")).PointerToRawData + 4);
     },
     "'.rdata': its"},
    {"ThirtyTwoBitMachine",
     [](auto& bytes) {
       ImageEditor editor(bytes);
       editor.Write<std::uint16_t>(editor.FileHeaderOffset() + offsetof(IMAGE_FILE_HEADER, Machine), 0x014C);
     },
     "machine 0x14C is not x86-64"},
    {"RelocationsStripped",
     [](auto& bytes) {
       // The flag is set while the relocation table stays in place. With the table's directory
       // emptied as well, the parser accepts the image as one that cannot move, as
       // pe_mapped_image_test.cpp shows.
       ImageEditor editor(bytes);
       editor.Write<std::uint16_t>(editor.FileHeaderOffset() + offsetof(IMAGE_FILE_HEADER, Characteristics),
                                   editor.File().Characteristics | IMAGE_FILE_RELOCS_STRIPPED);
     },
     "relocations stripped"},
    {"Pe32Magic", SetOptional<std::uint16_t>(offsetof(IMAGE_OPTIONAL_HEADER64, Magic), 0x010B), "is not PE32+"},
    {"ConsoleSubsystem", SetOptional<std::uint16_t>(offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem), 3),
     "subsystem 3 is not a UEFI image"},
    {"ImageSizeNotWholeSections",
     [](auto& bytes) {
       // One byte more makes 0x5001, which is no multiple of the section alignment.
       ImageEditor editor(bytes);
       editor.Write<std::uint32_t>(editor.OptionalHeaderOffset() + offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfImage),
                                   editor.Optional().SizeOfImage + 1);
     },
     "image size"},
    {"SectionTablePastTheHeaders",
     [](auto& bytes) {
       // Sixty section headers of 40 bytes take 2400 bytes (0x960), more than this image's
       // SizeOfHeaders has room for.
       ImageEditor editor(bytes);
       editor.Write<std::uint16_t>(editor.FileHeaderOffset() + offsetof(IMAGE_FILE_HEADER, NumberOfSections), 60);
     },
     "do not hold the section table"},
    {"SectionDataPastTheFile",
     SetSection<std::uint32_t>(".data", offsetof(IMAGE_SECTION_HEADER, PointerToRawData),
                               [](const ImageEditor&) { return 0x7FFFFF00u; }),
     "lie outside the file"},
    {"SectionPastTheImage",
     SetSection<std::uint32_t>(".data", offsetof(IMAGE_SECTION_HEADER, VirtualSize),
                               [](const ImageEditor&) { return 0x100000u; }),
     "lies outside the image"},
    {"SectionsOverlap",
     SetSection<std::uint32_t>(".rdata", offsetof(IMAGE_SECTION_HEADER, VirtualAddress),
                               [](const ImageEditor& e) { return VirtualAddressOf(e, ".text"); }),
     "overlaps"},
    {"WritableCode",
     SetSection<std::uint32_t>(".text", offsetof(IMAGE_SECTION_HEADER, Characteristics),
                               [](const ImageEditor& e) {
                                 // SetSection replaces the whole field, so the old flags are read
                                 // and kept; otherwise the section would lose its execute flag and
                                 // there would be no conflict to find.
                                 return e.Section(e.SectionNamed(".text")).Characteristics |
                                        IMAGE_SCN_MEM_WRITE;
                               }),
     "both writable and executable"},
    {"EntryPointInData",
     [](auto& bytes) {
       // The address lies inside the image and inside a section, so a plain range check would let
       // it through; only the section's missing execute flag gives it away.
       ImageEditor editor(bytes);
       editor.Write<std::uint32_t>(
           editor.OptionalHeaderOffset() + offsetof(IMAGE_OPTIONAL_HEADER64, AddressOfEntryPoint),
           VirtualAddressOf(editor, ".data"));
     },
     "not inside an executable section"},
    {"AnImport",
     [](auto& bytes) {
       // The directory points at bytes that are really in .rdata, so the refusal is for having
       // imports at all and not for a bad range.
       SetDirectory(bytes, IMAGE_DIRECTORY_ENTRY_IMPORT, {VirtualAddressOf(ImageEditor(bytes), ".rdata"), 20});
     },
     "imports from other modules"},
    {"RelocationTablePastTheImage",
     [](auto& bytes) {
       // The table starts inside the image and runs out of it: 0x5000 - 8 is 0x4FF8, and 0x14
       // bytes from there end at 0x500C.
       const std::uint32_t size = ImageEditor(bytes).Optional().SizeOfImage;
       SetDirectory(bytes, IMAGE_DIRECTORY_ENTRY_BASERELOC, {size - 8, 0x14});
     },
     "base relocation table"},
    {"RelocationBlockPastTheTable",
     [](auto& bytes) {
       // A block starts with the RVA of its page, and its size in bytes follows at offset 4. A
       // size of 0x1000 cannot fit, as the whole .reloc section has 0x20 bytes.
       ImageEditor editor(bytes);
       editor.Write<std::uint32_t>(editor.RelocationTableOffset() + 4, 0x1000);
     },
     "past the relocation table"},
    {"RelocationBlockOfOddSize",
     [](auto& bytes) {
       // The block header takes 8 bytes and an entry 2, so a size of 9 leaves half an entry.
       ImageEditor editor(bytes);
       editor.Write<std::uint32_t>(editor.RelocationTableOffset() + 4, 9);
     },
     "odd"},
    {"RelocationOutsideTheImage",
     [](auto& bytes) {
       // SizeOfImage is the first RVA past the image. It is also a multiple of the page size, so
       // the rule that a block starts a page does not catch this case first.
       ImageEditor editor(bytes);
       editor.Write<std::uint32_t>(editor.RelocationTableOffset(), editor.Optional().SizeOfImage);
     },
     "relocation at RVA"},
    {"HighLowRelocation", [](auto& bytes) { SetFirstRelocationEntry(bytes, 3u << 12); },
     "unsupported base relocation type 3"},

    // The rules for images on raw data: whole FileAlignment units at a
    // multiple of it, after the headers, in no other section's, no more than
    // the section rounded up.
    {"RawDataMisaligned", AddToSection(".text", offsetof(IMAGE_SECTION_HEADER, PointerToRawData), 0xD0),
     "is not in whole units of the file alignment 0x200"},
    {"RawDataSizeMisaligned", AddToSection(".rdata", offsetof(IMAGE_SECTION_HEADER, SizeOfRawData), kMinus(0x10)),
     "is not in whole units of the file alignment 0x200"},
    {"RawDataOverTheHeaders",
     SetSection<std::uint32_t>(".text", offsetof(IMAGE_SECTION_HEADER, PointerToRawData),
                               [](const ImageEditor&) { return 0x200u; }),
     "overlaps the headers"},
    {"RawDataOfTwoSectionsOverlap", CopySectionField(".data", ".rdata", offsetof(IMAGE_SECTION_HEADER, PointerToRawData)),
     "overlap in the file"},
    {"RawDataLongerThanTheSection", AddToSection(".data", offsetof(IMAGE_SECTION_HEADER, SizeOfRawData), 0x200),
     "0x400 bytes of raw data for 0x10 bytes in memory"},
    // Alignments: powers of two, the section alignment whole pages and at
    // least the file alignment.
    {"SectionAlignmentNotAPowerOfTwo", SetOptional<std::uint32_t>(offsetof(IMAGE_OPTIONAL_HEADER64, SectionAlignment), 0x3000),
     "section alignment 0x3000"},
    {"SectionAlignmentBelowAPage", SetOptional<std::uint32_t>(offsetof(IMAGE_OPTIONAL_HEADER64, SectionAlignment), 0x200),
     "section alignment 0x200"},
    {"FileAlignmentNotAPowerOfTwo", SetOptional<std::uint32_t>(offsetof(IMAGE_OPTIONAL_HEADER64, FileAlignment), 0x300),
     "file alignment 0x300"},
    {"FileAlignmentAboveTheSectionAlignment",
     SetOptional<std::uint32_t>(offsetof(IMAGE_OPTIONAL_HEADER64, FileAlignment), 0x2000), "file alignment 0x2000"},
    // Virtual addresses: each section at the next multiple of the section
    // alignment after the one before, SizeOfImage ending with the last.
    {"SectionAddressMisaligned", AddToSection(".rdata", offsetof(IMAGE_SECTION_HEADER, VirtualAddress), 0x10),
     "is not a multiple of the section alignment"},
    {"SectionsOutOfOrder",
     [](auto& bytes) {
       // The order matters. First .rdata takes 0x3000 from .data, then .data moves down to 0x2000,
       // and the two have changed places. The other way round, both would end up at 0x2000 and the
       // case would be an overlap.
       CopySectionField(".rdata", ".data", offsetof(IMAGE_SECTION_HEADER, VirtualAddress))(bytes);
       AddToSection(".data", offsetof(IMAGE_SECTION_HEADER, VirtualAddress), kMinus(0x1000))(bytes);
     },
     "'.rdata' at RVA 0x3000 leaves a gap"},
    {"GapBetweenSections",
     [](auto& bytes) {
       // All that depends on the address of .reloc moves with it, so that the gap is the one thing
       // wrong: the section goes from 0x4000 to 0x5000, the image size from 0x5000 to 0x6000, and
       // the relocation directory follows.
       AddToSection(".reloc", offsetof(IMAGE_SECTION_HEADER, VirtualAddress), 0x1000)(bytes);
       AddToOptional<std::uint32_t>(offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfImage), 0x1000)(bytes);
       ImageEditor editor(bytes);
       // The address is the first field of a directory, so a four-byte write here leaves the size
       // alone.
       const std::size_t at = editor.DirectoryOffset(IMAGE_DIRECTORY_ENTRY_BASERELOC);
       editor.Write<std::uint32_t>(at, editor.Read<std::uint32_t>(at) + 0x1000);
     },
     "'.reloc' at RVA 0x5000 leaves a gap"},
    {"ImageSizeBeyondTheLastSection", AddToOptional<std::uint32_t>(offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfImage), 0x1000),
     "is not where the last section ends"},
    {"ImageSizeShortOfTheLastSection",
     AddToOptional<std::uint32_t>(offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfImage), kMinus(0x1000)),
     "'.reloc' (RVA 0x4000, 0x20 bytes) lies outside the image"},
    // SizeOfHeaders: the headers rounded up to the file alignment, before
    // every section's raw data.
    {"HeadersSizeNotFileAligned", SetOptional<std::uint32_t>(offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfHeaders), 0x300),
     "are not a multiple of the file alignment"},
    {"HeadersSizeOverTheFirstSection",
     SetOptional<std::uint32_t>(offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfHeaders), 0xA00), "overlaps the headers"},
    {"ImageBaseNotA64KiBMultiple", AddToOptional<std::uint64_t>(offsetof(IMAGE_OPTIONAL_HEADER64, ImageBase), 0x1000),
     "is not a multiple of 64 KiB"},
    {"PeSignatureInsideTheMsDosHeader", [](auto& bytes) { ImageEditor(bytes).Write<std::uint32_t>(0x3C, 0x20); },
     "lies inside the MS-DOS header"},
    // Section flags: contents declared, code exactly the executable sections,
    // no flag of object files only.
    {"SectionWithoutContents", ChangeSectionFlags(".data", 0, IMAGE_SCN_CNT_INITIALIZED_DATA), "declares no contents"},
    {"ObjectFileAlignmentFlag", ChangeSectionFlags(".rdata", 0x00500000, 0), "flags 0x500000 that no image section carries"},
    {"CodeNotExecutable", ChangeSectionFlags(".rdata", IMAGE_SCN_CNT_CODE, 0), "code that is not executable"},
    {"ExecutableNotCode", ChangeSectionFlags(".text", IMAGE_SCN_CNT_INITIALIZED_DATA, IMAGE_SCN_CNT_CODE),
     "executable without being code"},
    {"CodeWithoutRawData",
     SetSection<std::uint32_t>(".text", offsetof(IMAGE_SECTION_HEADER, SizeOfRawData), [](const ImageEditor&) { return 0u; }),
     "has no raw data"},
    {"CodeLongerThanItsRawData",
     SetSection<std::uint32_t>(".text", offsetof(IMAGE_SECTION_HEADER, VirtualSize), [](const ImageEditor& e) {
       // The section becomes 0x10 bytes longer in memory than in the file, so its last bytes of
       // code would have no contents from the file.
       return e.Section(e.SectionNamed(".text")).SizeOfRawData + 0x10;
     }),
     "bytes of raw data"},
    // Base relocations: a table inside one section, blocks of whole pages,
    // each fix-up inside one section, apart, on an address of the image.
    {"RelocationTableInTheHeaders",
     [](auto& bytes) { SetDirectory(bytes, IMAGE_DIRECTORY_ENTRY_BASERELOC, {0x100, 0x20}); },
     "base relocation table (RVA 0x100, 0x20 bytes) does not lie inside one section"},
    {"RelocationBlockNotForAPage",
     [](auto& bytes) {
       // Eight bytes past a page boundary keeps the address inside the image, so only the page
       // rule is broken.
       ImageEditor editor(bytes);
       editor.Write<std::uint32_t>(editor.RelocationTableOffset(), editor.Read<std::uint32_t>(editor.RelocationTableOffset()) + 8);
     },
     "which does not start a page"},
    {"RelocationInTheHeaders",
     [](auto& bytes) {
       // Page 0 is a proper page start, but entry offsets stay below 0x1000, where the headers lie
       // and no section has begun.
       ImageEditor editor(bytes);
       editor.Write<std::uint32_t>(editor.RelocationTableOffset(), 0);
     },
     "does not lie inside one section"},
    {"RelocationTwice",
     [](auto& bytes) {
       // Entries are two bytes each, so the second becomes a copy of the first and both fix-ups
       // cover the same bytes of the image.
       ImageEditor editor(bytes);
       const std::size_t entries = editor.RelocationTableOffset() + sizeof(IMAGE_BASE_RELOCATION);
       editor.Write(entries + 2, editor.Read<std::uint16_t>(entries));
     },
     "overlap"},
    {"RelocationNotOnAnAddressOfTheImage",
     SetOptional<std::uint64_t>(offsetof(IMAGE_OPTIONAL_HEADER64, ImageBase), 0x180000000ull),
     "not an address inside the image as linked (0x180000000 to 0x180005000)"},
};

// GoogleTest finds this overload by the argument's type, so it has to stay in the namespace of
// Malformed. Without it, a failing case would be shown as the raw bytes of the struct.
void PrintTo(const Malformed& malformed, std::ostream* out) { *out << malformed.Name; }

class PeImageRefusal : public ::testing::TestWithParam<Malformed> {};

// The refusal must be a PeImageError. An exception of another type is not caught here, and
// GoogleTest reports it as a failure of the case.
TEST_P(PeImageRefusal, IsRefusedSayingWhy) {
  std::vector<std::uint8_t> bytes = pe_test::TestImageBytes();
  GetParam().Break(bytes);
  try {
    (void)ParsePeImage(bytes);
    // Reached only when ParsePeImage returns, which means that the broken image was accepted.
    FAIL() << "accepted";
  } catch (const PeImageError& error) {
    // The message need only contain the expected text, so the parser may word the rest freely; a
    // mismatch prints the whole message.
    EXPECT_NE(std::string(error.what()).find(GetParam().Message), std::string::npos) << error.what();
  }
}

// The case's name becomes part of the test's name, so GoogleTest requires it to be unique in the
// table and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Malformed, PeImageRefusal, ::testing::ValuesIn(kMalformed),
                         [](const ::testing::TestParamInfo<Malformed>& malformed) {
                           return std::string(malformed.param.Name);
                         });

}  // namespace
