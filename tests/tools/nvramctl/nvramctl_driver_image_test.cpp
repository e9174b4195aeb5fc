// nvramctl --driver-image: the named file boots in place of the built-in
// driver, keeps the same flash file readable both ways, and a file that is
// not a loadable driver image (the shipped one with its headers broken among
// them) is refused in one line before the flash file is touched.
#include <fstream>
#include <functional>

#include "booted_tool_fixture.h"
#include "test_keys.h"
#include "tests/support/pe_image_editor.h"

namespace nvramctl_test {
namespace {

struct Unloadable {
  const char* What;
  const char* Contents;  // null: no such file
  const char* Says;
};

TEST_F(BootedToolTest, AnUnloadableDriverImageIsRefusedBeforeTheFlashFile) {
  const Unloadable kCases[] = {
      {"missing file", nullptr, "cannot open the driver image"},
      {"text file", "A text file of notes, long enough to hold an MS-DOS header if it were one.\n",
       "not a loadable driver image: not a PE image: no MZ"},
      {"MS-DOS header alone", "MZ", "not a loadable driver image: truncated"},
  };
  for (const Unloadable& unloadable : kCases) {
    const std::filesystem::path image = Dir() / "driver.efi";
    std::filesystem::remove(image);
    if (unloadable.Contents != nullptr) std::ofstream(image) << unloadable.Contents;
    const ToolRun run = Run({"--driver-image", image.string(), "list"});
    EXPECT_EQ(run.ExitCode, 1) << unloadable.What;
    EXPECT_NE(run.Err.find(unloadable.Says), std::string::npos) << unloadable.What << ": " << run.Err;
    EXPECT_EQ(run.Out, "") << unloadable.What;
    EXPECT_FALSE(std::filesystem::exists(FlashFile())) << unloadable.What;
  }
}

// The shipped image with one header rule broken: the loader's line, alone,
// and not a byte of the flash file written, nor its time.
struct Patched {
  const char* What;
  std::function<void(pe_test::ImageEditor&)> Patch;
  const char* Says;
};

void AddToTextSection(pe_test::ImageEditor& editor, std::size_t field, std::uint32_t delta) {
  const std::size_t at = editor.SectionOffset(editor.SectionNamed(".text")) + field;
  editor.Write<std::uint32_t>(at, editor.Read<std::uint32_t>(at) + delta);
}

TEST_F(BootedToolTest, APatchedImageIsRefusedInOneLineWithTheFlashFileUntouched) {
  const Patched kCases[] = {
      {"code moved by 0xD0 in the file",
       [](pe_test::ImageEditor& e) { AddToTextSection(e, offsetof(IMAGE_SECTION_HEADER, PointerToRawData), 0xD0); },
       "is not in whole units of the file alignment"},
      {"relocation table emptied",
       [](pe_test::ImageEditor& e) { e.Write(e.DirectoryOffset(IMAGE_DIRECTORY_ENTRY_BASERELOC), IMAGE_DATA_DIRECTORY{}); },
       "it has no base relocations, so it runs only at its ImageBase"},
      {"relocation block moved off its page",
       [](pe_test::ImageEditor& e) {
         e.Write<std::uint32_t>(e.RelocationTableOffset(), e.Read<std::uint32_t>(e.RelocationTableOffset()) + 0x10);
       },
       "which does not start a page"},
      {"code longer than its raw data",
       [](pe_test::ImageEditor& e) {
         const IMAGE_SECTION_HEADER text = e.Section(e.SectionNamed(".text"));
         AddToTextSection(e, offsetof(IMAGE_SECTION_HEADER, VirtualSize), text.SizeOfRawData - text.VirtualSize + 1);
       },
       "bytes of raw data"},
  };
  RunOk({"set", "Foo", kTestGuid, "--attrs", "NV,BS,RT", "--data", "0102"});
  const Bytes flash = ReadBytes(FlashFile());
  const auto written = std::filesystem::last_write_time(FlashFile());
  for (const Patched& patched : kCases) {
    Bytes bytes = ReadBytes(VARIABLE_SMM_IMAGE_FILE);
    pe_test::ImageEditor editor(bytes);
    patched.Patch(editor);
    const std::filesystem::path image = Dir() / "patched.efi";
    WriteBytes(image, bytes);
    const ToolRun run = Run({"--driver-image", image.string(), "list"});
    EXPECT_EQ(run.ExitCode, 1) << patched.What;
    ASSERT_EQ(Lines(run.Err).size(), 1u) << patched.What << ": " << run.Err;
    EXPECT_NE(run.Err.find("not a loadable driver image: "), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find(patched.Says), std::string::npos) << patched.What << ": " << run.Err;
    EXPECT_EQ(run.Out, "") << patched.What;
    EXPECT_EQ(ReadBytes(FlashFile()), flash) << patched.What;
    EXPECT_EQ(std::filesystem::last_write_time(FlashFile()), written) << patched.What;
  }
}

TEST_F(BootedToolTest, TheNamedImageIsWhatBoots) {
  // A loadable image that is not the variable driver: its entry refuses the
  // system table, and the tool says the driver did not start.
  const ToolRun run = Run({"--driver-image", PE_TEST_IMAGE, "list"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("did not start: its entry point returned EFI_INVALID_PARAMETER"),
            std::string::npos)
      << run.Err;
}

TEST_F(BootedToolTest, TheShippedImageAndTheBuiltInDriverShareTheFlashFile) {
  RunOk({"set", "Foo", kTestGuid, "--attrs", "NV,BS,RT", "--data", "0102"});
  EXPECT_EQ(RunOk({"--driver-image", VARIABLE_SMM_IMAGE_FILE, "get", "--raw", "Foo", kTestGuid}),
            "\x01\x02");
  RunOk({"--driver-image", VARIABLE_SMM_IMAGE_FILE, "append", "Foo", kTestGuid, "--data", "03"});
  EXPECT_EQ(RunOk({"get", "--raw", "Foo", kTestGuid}), "\x01\x02\x03");
}

}  // namespace
}  // namespace nvramctl_test
