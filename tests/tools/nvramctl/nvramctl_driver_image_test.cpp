// nvramctl --driver-image: the named file boots in place of the built-in
// driver, keeps the same flash file readable both ways, and a file that is
// not a loadable driver image is refused before the flash file is touched.
#include <fstream>

#include "booted_tool_fixture.h"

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
