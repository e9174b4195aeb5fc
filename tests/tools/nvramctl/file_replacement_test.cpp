// ReplaceFile, the writer of the flash file and of every output file: the
// new file is synced before it is renamed over the old one, and the directory
// after; a failing sync or rename leaves the old file and no new one.
#include "file_replacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "test_keys.h"

namespace nvramctl_test {
namespace {

namespace fs = std::filesystem;
using nvramctl::FileSyncCalls;
using nvramctl::ReplaceFile;

// What the recording calls saw, in order, and which of them fails.
std::vector<std::string> gCalls;
std::string gFailing;  // "fsync file", "fsync directory", "rename" or ""

// The fsync of a file says how many bytes the file holds when it is synced.
int RecordFsync(int fd) {
  struct stat status {};
  fstat(fd, &status);
  const std::string call = S_ISDIR(status.st_mode) ? "fsync directory" : "fsync file";
  gCalls.push_back(S_ISDIR(status.st_mode) ? call
                                           : call + " of " + std::to_string(status.st_size));
  if (call == gFailing) {
    errno = EIO;
    return -1;
  }
  return fsync(fd);
}

int RecordRename(const char* from, const char* to) {
  gCalls.push_back("rename");
  if (gFailing == "rename") {
    errno = EXDEV;
    return -1;
  }
  return std::rename(from, to);
}

constexpr FileSyncCalls kRecording = {RecordFsync, RecordRename};

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class FileReplacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("file_replacement_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    gCalls.clear();
    gFailing.clear();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(FileReplacementTest, TheNewFileIsSyncedBeforeTheRenameAndTheDirectoryAfter) {
  const Bytes bytes(5000, 0xA5);
  const std::vector<std::string> expected = {"fsync file of 5000", "rename", "fsync directory"};
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "over a file" : "a new file");
    const fs::path file = dir_ / (exists ? "old.fd" : "new.fd");
    if (exists) {
      WriteBytes(file, {1, 2, 3});
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    gCalls.clear();
    ReplaceFile(file, bytes, "flash file", kRecording);
    EXPECT_EQ(gCalls, expected);
    EXPECT_EQ(ReadBytes(file), bytes);
    if (exists) {
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
  }
  EXPECT_EQ(Listing(dir_), (std::set<std::string>{"new.fd", "old.fd"})) << "a temporary left";
}

TEST_F(FileReplacementTest, AFailedSyncOrRenameLeavesTheOldFileAndNoNewOne) {
  struct Case {
    const char* Failing;
    std::vector<std::string> Calls;
    const char* Says;
  };
  const Case cases[] = {
      {"fsync file", {"fsync file of 4"}, "Input/output error"},
      {"rename", {"fsync file of 4", "rename"}, "Invalid cross-device link"},
  };
  const fs::path file = dir_ / "out.esl";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Failing);
    WriteBytes(file, {1, 2, 3});
    gCalls.clear();
    gFailing = c.Failing;
    try {
      ReplaceFile(file, Bytes{9, 9, 9, 9}, "output file", kRecording);
      ADD_FAILURE() << "replaced";
    } catch (const nvramctl::UnsyncedReplacement&) {
      ADD_FAILURE() << "taken for a sync of the directory";
    } catch (const nvramctl::ToolError& error) {
      const std::string message = error.what();
      EXPECT_EQ(message, file.string() + ": cannot write the output file: " + c.Says);
      EXPECT_EQ(error.ExitCode(), nvramctl::kExitFailure);
    }
    EXPECT_EQ(gCalls, c.Calls);
    EXPECT_EQ(ReadBytes(file), (Bytes{1, 2, 3}));
    EXPECT_EQ(Listing(dir_), std::set<std::string>{"out.esl"});
  }
}

TEST_F(FileReplacementTest, AFailedSyncOfTheDirectoryIsAFailureOfAFileReplaced) {
  const fs::path file = dir_ / "nvram.fd";
  WriteBytes(file, {1, 2, 3});
  gFailing = "fsync directory";
  EXPECT_THROW(ReplaceFile(file, Bytes{7}, "flash file", kRecording), nvramctl::UnsyncedReplacement);
  EXPECT_EQ(ReadBytes(file), Bytes{7});
  EXPECT_EQ(Listing(dir_), std::set<std::string>{"nvram.fd"});
}

// A link is followed: the file it names is replaced, the link stays. A FIFO
// (as a device) is written in place: there is no file to replace, and none is
// made beside it.
TEST_F(FileReplacementTest, ALinkIsFollowedAndAFifoWrittenInPlace) {
  const fs::path target = dir_ / "target.auth";
  WriteBytes(target, {1});
  fs::create_symlink(target, dir_ / "link.auth");
  ReplaceFile(dir_ / "link.auth", Bytes{2, 2}, "output file", kRecording);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.auth"));
  EXPECT_EQ(ReadBytes(target), (Bytes{2, 2}));

  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  gCalls.clear();
  ReplaceFile(fifo, Bytes{3, 4}, "output file", kRecording);
  EXPECT_TRUE(gCalls.empty()) << gCalls.front();
  std::uint8_t got[4] = {};
  EXPECT_EQ(read(reader, got, sizeof(got)), 2);
  close(reader);
  EXPECT_EQ(got[0], 3);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(Listing(dir_), (std::set<std::string>{"fifo", "link.auth", "target.auth"}));
}

}  // namespace
}  // namespace nvramctl_test
