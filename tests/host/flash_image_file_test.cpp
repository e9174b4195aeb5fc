// Flash contents kept in files, as the tools load and save them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/flash/flash_image_file.h"

namespace host {
namespace {

// Sends flash contents through a temporary file and back, and checks that unsuitable or absent
// files raise runtime_error. The fixture builds the path from the test name and process id, so
// test processes running side by side don't share a file. SetUp creates nothing: the file exists
// only once a test saves to it or calls WriteFile.
class FlashImageFile : public ::testing::Test {
 protected:
  std::filesystem::path path_;

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            (std::string("flash_image_") + info->name() + "_" + std::to_string(::getpid()) + ".bin");
  }
  // Removing a path that doesn't exist is no error, so tests that never create the file can end
  // here too.
  void TearDown() override { std::filesystem::remove(path_); }

  void WriteFile(std::size_t size) {
    std::ofstream out(path_, std::ios::binary);
    out << std::string(size, '\x5A');
  }
};

TEST_F(FlashImageFile, SavedContentsLoadBackByteForByte) {
  NorFlash flash(3 * kFlashBlockSize, 0x80000000);
  std::vector<UINT8> bytes(flash.Size());
  // The second term changes every 256 bytes, where i * 7 starts over: byte 0 is 0 and byte 256 is
  // 1. Misplaced pages therefore show up.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<UINT8>(i * 7 + (i >> 8));
  flash.Restore(bytes);
  SaveFlashContents(flash, path_);
  EXPECT_EQ(std::filesystem::file_size(path_), flash.Size());

  const NorFlash loaded = LoadFlashFromFile(path_, 0x80000000);
  EXPECT_EQ(loaded.Size(), flash.Size());
  EXPECT_EQ(loaded.Base(), 0x80000000u);
  EXPECT_EQ(loaded.Snapshot(), bytes);

  // The file holds contents only, so it also loads into a part at another base.
  NorFlash same(3 * kFlashBlockSize);
  LoadFlashContents(same, path_);
  EXPECT_EQ(same.Snapshot(), bytes);
  EXPECT_EQ(same.Counters(), FlashCounters{}) << "loading is not device traffic";
}

TEST_F(FlashImageFile, RejectsFilesThatDoNotFitThePart) {
  NorFlash flash(2 * kFlashBlockSize);
  const std::vector<UINT8> before = flash.Snapshot();
  for (const std::size_t size : {std::size_t{0}, std::size_t{4095}, std::size_t{4096 + 1}}) {
    SCOPED_TRACE(::testing::Message() << size << " bytes");
    WriteFile(size);
    EXPECT_THROW((void)LoadFlashFromFile(path_), std::runtime_error);
    EXPECT_THROW(LoadFlashContents(flash, path_), std::runtime_error);
  }
  WriteFile(kFlashBlockSize);  // a valid part, but not this one's size
  EXPECT_NO_THROW((void)LoadFlashFromFile(path_));
  EXPECT_THROW(LoadFlashContents(flash, path_), std::runtime_error);
  // A refused load must leave the part's contents as they were.
  EXPECT_EQ(flash.Snapshot(), before);
}

TEST_F(FlashImageFile, MissingFileOrFolderIsAnError) {
  NorFlash flash(kFlashBlockSize);
  EXPECT_THROW((void)LoadFlashFromFile(path_), std::runtime_error);
  EXPECT_THROW(LoadFlashContents(flash, path_), std::runtime_error);
  EXPECT_THROW(SaveFlashContents(flash, path_ / "no_such_folder" / "image.bin"), std::runtime_error);
}

}  // namespace
}  // namespace host
