// The PE32+ loader's checks of an image file, which comes from outside the
// tool: the test image as the linker made it is accepted, and each way of
// breaking it is refused with a message that says what is wrong.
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

// Tests ParsePeImage from both sides: the linker's own bytes have to be accepted, and copies with
// a deliberate defect have to be refused. Each row of kMalformed pairs an edit of the raw file
// bytes with a piece of the text that the resulting PeImageError must contain. The parameterized
// test loads fresh bytes for its row, applies the edit and parses, so no row sees another's
// damage. The edits find their offsets through ImageEditor, which follows the headers as they
// stand in the copy, so whatever an edit needs from a header has to be read before that header is
// damaged.
TEST(PeImage, TheLinkersImageIsLaidOutWithItsFixups) {
  const std::vector<std::uint8_t> file = pe_test::TestImageBytes();
  const host::pe::PeImage image = ParsePeImage(file);
  std::vector<std::uint8_t> copy = file;
  const ImageEditor editor(copy);
  EXPECT_EQ(image.Layout.size(), editor.Optional().SizeOfImage);
  EXPECT_EQ(image.LinkBase, editor.Optional().ImageBase);
  // Its tables of string and function pointers need fix-ups.
  EXPECT_GE(image.Fixups.size(), 6u);
  bool code = false, writable = false;
  for (const host::pe::PeSection& section : image.Sections) {
    code |= section.Name == ".text" && section.Execute && !section.Write;
    writable |= section.Name == ".data" && section.Write && !section.Execute;
  }
  EXPECT_TRUE(code);
  EXPECT_TRUE(writable);
}

// One way to break the image. Break edits the whole file in place and may also shorten it; Name
// becomes the suffix of the test's name.
struct Malformed {
  const char* Name;
  std::function<void(std::vector<std::uint8_t>&)> Break;
  const char* Message;  // a part of what the refusal must say
};

// Field decides how many bytes are overwritten, so callers spell it out: a bare literal would
// deduce int and spill over the neighbour of a 16-bit field. The offset is relative to the
// optional header, whose place is looked up only when the edit runs.
template <typename Field>
std::function<void(std::vector<std::uint8_t>&)> SetOptional(std::size_t offset, Field value) {
  return [=](std::vector<std::uint8_t>& bytes) {
    ImageEditor editor(bytes);
    editor.Write(editor.OptionalHeaderOffset() + offset, value);
  };
}

// The new value comes from a function because some rows derive it from the image itself, such as
// another section's address. It is called before the write, so it sees the header still intact.
// The name is kept as a pointer and has to outlive the returned function, as a string literal
// does.
template <typename Field>
std::function<void(std::vector<std::uint8_t>&)> SetSection(const char* name, std::size_t offset,
                                                           std::function<Field(const ImageEditor&)> value) {
  return [=](std::vector<std::uint8_t>& bytes) {
    ImageEditor editor(bytes);
    const std::size_t section = editor.SectionOffset(editor.SectionNamed(name));
    editor.Write(section + offset, value(editor));
  };
}

std::uint32_t VirtualAddressOf(const ImageEditor& editor, const char* name) {
  return editor.Section(editor.SectionNamed(name)).VirtualAddress;
}

// Replaces address and size together, so nothing of the linker's directory entry remains.
void SetDirectory(std::vector<std::uint8_t>& bytes, std::size_t index, IMAGE_DATA_DIRECTORY directory) {
  ImageEditor editor(bytes);
  editor.Write(editor.DirectoryOffset(index), directory);
}

// An entry is 16 bits, with the type in the top four and the offset within the page in the low
// twelve. The first one follows directly after the block's header, so 3 << 12 means type 3 at page
// offset 0.
void SetFirstRelocationEntry(std::vector<std::uint8_t>& bytes, std::uint16_t entry) {
  ImageEditor editor(bytes);
  editor.Write(editor.RelocationTableOffset() + sizeof(IMAGE_BASE_RELOCATION), entry);
}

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
       const ImageEditor editor(bytes);
       // The cut position is worked out from the headers before the resize. Four bytes of the
       // section's data remain, so the headers are still whole and the refusal has to come from
       // the check of the section's data.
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
       ImageEditor editor(bytes);
       // The flag is added to the existing characteristics, so the row differs from the accepted
       // image in this one bit.
       editor.Write<std::uint16_t>(editor.FileHeaderOffset() + offsetof(IMAGE_FILE_HEADER, Characteristics),
                                   editor.File().Characteristics | IMAGE_FILE_RELOCS_STRIPPED);
     },
     "relocations stripped"},
    {"Pe32Magic", SetOptional<std::uint16_t>(offsetof(IMAGE_OPTIONAL_HEADER64, Magic), 0x010B), "is not PE32+"},
    {"ConsoleSubsystem", SetOptional<std::uint16_t>(offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem), 3),
     "subsystem 3 is not a UEFI image"},
    {"ImageSizeNotWholeSections",
     [](auto& bytes) {
       ImageEditor editor(bytes);
       // One byte more than the linker's size can't be a multiple of the section alignment.
       editor.Write<std::uint32_t>(editor.OptionalHeaderOffset() + offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfImage),
                                   editor.Optional().SizeOfImage + 1);
     },
     "image size"},
    {"SectionTablePastTheHeaders",
     [](auto& bytes) {
       ImageEditor editor(bytes);
       // Only the count changes. Sixty headers of 40 bytes would take 2400 bytes, and none are
       // added to the file to back the claim.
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
                                 // The execute bit has to survive, since it is the combination
                                 // with write that is refused.
                                 return e.Section(e.SectionNamed(".text")).Characteristics |
                                        IMAGE_SCN_MEM_WRITE;
                               }),
     "both writable and executable"},
    {"EntryPointInData",
     [](auto& bytes) {
       ImageEditor editor(bytes);
       // The address lies within the image, so a mere range check would let it through; the
       // section's missing execute permission has to be noticed.
       editor.Write<std::uint32_t>(
           editor.OptionalHeaderOffset() + offsetof(IMAGE_OPTIONAL_HEADER64, AddressOfEntryPoint),
           VirtualAddressOf(editor, ".data"));
     },
     "not inside an executable section"},
    {"AnImport",
     [](auto& bytes) {
       // The directory points at a real section and is as long as one import descriptor, so it is
       // the presence of imports that is refused, not a bad range.
       SetDirectory(bytes, IMAGE_DIRECTORY_ENTRY_IMPORT, {VirtualAddressOf(ImageEditor(bytes), ".rdata"), 20});
     },
     "imports from other modules"},
    {"RelocationTablePastTheImage",
     [](auto& bytes) {
       const std::uint32_t size = ImageEditor(bytes).Optional().SizeOfImage;
       // The table starts inside the image, 8 bytes before its end, but is 20 bytes long and so
       // ends 12 bytes beyond it. Checking only the start would miss this.
       SetDirectory(bytes, IMAGE_DIRECTORY_ENTRY_BASERELOC, {size - 8, 0x14});
     },
     "base relocation table"},
    {"RelocationBlockPastTheTable",
     [](auto& bytes) {
       ImageEditor editor(bytes);
       // The block's size is the second 32-bit field of its header, after the page address.
       editor.Write<std::uint32_t>(editor.RelocationTableOffset() + 4, 0x1000);
     },
     "past the relocation table"},
    {"RelocationBlockOfOddSize",
     [](auto& bytes) {
       ImageEditor editor(bytes);
       // Nine bytes cover the 8-byte header and leave one, which is half of a 2-byte entry.
       editor.Write<std::uint32_t>(editor.RelocationTableOffset() + 4, 9);
     },
     "odd"},
    {"RelocationOutsideTheImage",
     [](auto& bytes) {
       ImageEditor editor(bytes);
       // With the page address equal to the image size, even an entry at page offset 0 falls just
       // past the last byte.
       editor.Write<std::uint32_t>(editor.RelocationTableOffset(), editor.Optional().SizeOfImage);
     },
     "relocation at RVA"},
    {"HighLowRelocation", [](auto& bytes) { SetFirstRelocationEntry(bytes, 3u << 12); },
     "unsupported base relocation type 3"},
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter in
// its output.
void PrintTo(const Malformed& malformed, std::ostream* out) { *out << malformed.Name; }

class PeImageRefusal : public ::testing::TestWithParam<Malformed> {};

TEST_P(PeImageRefusal, IsRefusedSayingWhy) {
  std::vector<std::uint8_t> bytes = pe_test::TestImageBytes();
  GetParam().Break(bytes);
  // Caught by hand because the message is checked as well as the type. An exception of another
  // type isn't caught here and fails the test through GoogleTest.
  try {
    (void)ParsePeImage(bytes);
    FAIL() << "accepted";
  } catch (const PeImageError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().Message), std::string::npos) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Malformed, PeImageRefusal, ::testing::ValuesIn(kMalformed),
                         [](const ::testing::TestParamInfo<Malformed>& malformed) {
                           // GoogleTest requires these suffixes to be unique and made of letters,
                           // digits and underscores, so a row's Name must be too.
                           return std::string(malformed.param.Name);
                         });

}  // namespace
