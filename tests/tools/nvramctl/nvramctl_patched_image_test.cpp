// The shipped variable driver image with one header field patched at random
// (seeded: the same patches every run), booted by the tool: each copy is
// refused in one line before the flash file is touched, runs, fails to start
// saying so, or faults inside the driver saying where. None ends the tool
// without a word.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "booted_tool_fixture.h"
#include "test_keys.h"
#include "tests/support/pe_image_editor.h"

namespace nvramctl_test {
namespace {

struct Field {
  std::size_t Offset;
  std::size_t Size;  // 2, 4 or 8 bytes
  std::string Name;
};

void AddFields(std::vector<Field>& fields, std::size_t base, const std::string& prefix,
               std::initializer_list<std::pair<std::size_t, std::size_t>> offsetsAndSizes) {
  for (const auto& [offset, size] : offsetsAndSizes) {
    fields.push_back({base + offset, size, prefix + "+" + std::to_string(offset)});
  }
}

// Every header field that places or sizes bytes, and the block headers of the
// relocation table.
std::vector<Field> HeaderFields(std::vector<std::uint8_t>& bytes) {
  const pe_test::ImageEditor editor(bytes);
  std::vector<Field> fields{{0x3C, 4, "e_lfanew"}};
  AddFields(fields, editor.FileHeaderOffset(), "file header",
            {{offsetof(IMAGE_FILE_HEADER, Machine), 2},
             {offsetof(IMAGE_FILE_HEADER, NumberOfSections), 2},
             {offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader), 2},
             {offsetof(IMAGE_FILE_HEADER, Characteristics), 2}});
  AddFields(fields, editor.OptionalHeaderOffset(), "optional header",
            {{offsetof(IMAGE_OPTIONAL_HEADER64, Magic), 2},
             {offsetof(IMAGE_OPTIONAL_HEADER64, AddressOfEntryPoint), 4},
             {offsetof(IMAGE_OPTIONAL_HEADER64, ImageBase), 8},
             {offsetof(IMAGE_OPTIONAL_HEADER64, SectionAlignment), 4},
             {offsetof(IMAGE_OPTIONAL_HEADER64, FileAlignment), 4},
             {offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfImage), 4},
             {offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfHeaders), 4},
             {offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem), 2},
             {offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes), 4}});
  for (std::size_t i = 0; i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++i) {
    AddFields(fields, editor.DirectoryOffset(i), "directory " + std::to_string(i), {{0, 4}, {4, 4}});
  }
  for (std::size_t i = 0; i < editor.File().NumberOfSections; ++i) {
    AddFields(fields, editor.SectionOffset(i), "section " + std::to_string(i),
              {{offsetof(IMAGE_SECTION_HEADER, VirtualSize), 4},
               {offsetof(IMAGE_SECTION_HEADER, VirtualAddress), 4},
               {offsetof(IMAGE_SECTION_HEADER, SizeOfRawData), 4},
               {offsetof(IMAGE_SECTION_HEADER, PointerToRawData), 4},
               {offsetof(IMAGE_SECTION_HEADER, Characteristics), 4}});
  }
  const IMAGE_DATA_DIRECTORY table = editor.Optional().DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
  for (std::uint32_t at = 0; at < table.Size;) {
    const std::size_t offset = editor.FileOffsetOf(table.VirtualAddress + at);
    AddFields(fields, offset, "relocation block at +" + std::to_string(at), {{0, 4}, {4, 4}});
    at += editor.Read<IMAGE_BASE_RELOCATION>(offset).SizeOfBlock;
  }
  return fields;
}

// A bit flipped, a step up or down, zero, any value, or a small nudge.
std::uint64_t Mutate(std::uint64_t value, std::size_t size, std::mt19937& random) {
  const std::uint64_t mask = size == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
  constexpr std::uint64_t kSteps[] = {0x10, 0x20, 0x40, 0x80, 0xD0, 0x100, 0x200, 0x400, 0x1000, 0x2000};
  const std::uint64_t wide = (std::uint64_t{random()} << 32) | random();
  switch (random() % 5) {
    case 0: return value ^ (std::uint64_t{1} << (random() % (8 * size)));
    case 1: return (random() % 2 == 0 ? value + kSteps[random() % 10] : value - kSteps[random() % 10]) & mask;
    case 2: return 0;
    case 3: return wide & mask;
    default: return (value + random() % 17 - 8) & mask;
  }
}

class PatchedDriverImage : public BootedToolTest {};

TEST_F(PatchedDriverImage, IsRefusedRunsOrFaultsSayingWhere) {
  constexpr int kPatches = 200;
  const Bytes shipped = ReadBytes(VARIABLE_SMM_IMAGE_FILE);
  Bytes scratch = shipped;
  const std::vector<Field> fields = HeaderFields(scratch);
  RunOk({"list"});
  const Bytes flash = ReadBytes(FlashFile());
  std::mt19937 random(0x5EED);
  for (int n = 0; n < kPatches; ++n) {
    const Field& field = fields[random() % fields.size()];
    Bytes bytes = shipped;
    pe_test::ImageEditor editor(bytes);
    std::uint64_t value = 0;
    std::memcpy(&value, bytes.data() + field.Offset, field.Size);
    value = Mutate(value, field.Size, random);
    std::memcpy(bytes.data() + field.Offset, &value, field.Size);
    const std::filesystem::path image = Dir() / "patched.efi";
    WriteBytes(image, bytes);
    WriteBytes(FlashFile(), flash);

    const ToolRun run = Run({"--driver-image", image.string(), "list"});
    const std::string patch = "patch " + std::to_string(n) + ": " + field.Name + " = " + std::to_string(value);
    const std::vector<std::string> lines = Lines(run.Err);
    // A fault inside the driver (under a sanitizer its report follows).
    const bool faulted = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.rfind("host: fault inside a driver image at offset 0x", 0) == 0 ||
             line.rfind("host: SIGSEGV, a jump to address 0x", 0) == 0;
    });
    if (faulted) {
      EXPECT_NE(run.ExitCode, 0) << patch;
      continue;
    }
    EXPECT_TRUE(run.ExitCode == 0 || run.ExitCode == 1) << patch << ": exit " << run.ExitCode << ", " << run.Err;
    if (run.ExitCode == 0) continue;
    ASSERT_EQ(lines.size(), 1u) << patch << ": " << run.Err;
    if (lines[0].find("not a loadable driver image") != std::string::npos) {
      EXPECT_EQ(ReadBytes(FlashFile()), flash) << patch;
    } else {
      EXPECT_NE(lines[0].find("the variable driver did not start"), std::string::npos) << patch << ": " << lines[0];
    }
  }
}

}  // namespace
}  // namespace nvramctl_test
