// The mount reports each refusal of the driver with efivarfs' errno: every
// row earns its status from the driver itself, an unlink that deletes
// nothing fails, and a power cut fails the write it hits without losing the
// store.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mount_fixture.h"

namespace nvramctl_test {
namespace {

using MountStatusTest = MountedToolTest;


std::string Attributes(std::uint32_t attributes) {
  return std::string(reinterpret_cast<const char*>(&attributes), 4);
}

struct RefusedWrite {
  const char* What;
  std::string File;  // Name-guid
  std::string Bytes;
  int Errno;
};

TEST_F(MountStatusTest, DriverRefusalsGiveTheirErrno) {
  ASSERT_TRUE(Mount());
  const RefusedWrite rows[] = {
      // EFI_INVALID_PARAMETER: a non-volatile variable without boot-services access.
      {"NV alone", std::string("nvonly-") + kFileGuid, Attributes(0x1) + "x", EINVAL},
      // EFI_SECURITY_VIOLATION: a time-based authenticated write whose descriptor does not hold.
      {"bad signed write", std::string("signed-") + kFileGuid,
       Attributes(0x27) + std::string(40, '\x01'), EACCES},
      // EFI_WRITE_PROTECTED: the secure boot setup variable once boot services have ended.
      {"secure boot setup at runtime", "SecureBootSetup-7b59104a-c00d-4158-87ff-f04d6396a915",
       kNvBsRt + std::string(1, '\0'), EROFS},
      // EFI_UNSUPPORTED, which has no errno of its own: the old authenticated-write attribute.
      {"count-based authentication", std::string("counted-") + kFileGuid, Attributes(0x17) + "x",
       EINVAL},
  };
  for (const RefusedWrite& row : rows) {
    EXPECT_EQ(WriteFile(File(row.File), row.Bytes, O_CREAT), row.Errno) << row.What;
    EXPECT_EQ(FileSizeOnceReleased(File(row.File)), -ENOENT) << row.What << ": nothing was stored";
  }
  // EFI_NOT_FOUND: a variable that is not there.
  EXPECT_EQ(FileSize(VariableFile("absent")), -ENOENT);
  EXPECT_EQ(Unmount(), 0);
}

struct RefusedUnlink {
  const char* What;
  std::vector<std::string> MountArgs;
  std::string File;  // Name-guid
};

// efivarfs fails a delete with EINVAL whatever the driver's reason; an unlink
// that deletes nothing fails so too, and the file stays as it was.
TEST_F(MountStatusTest, UnlinkThatDeletesNothingFailsWithEinval) {
  const RefusedUnlink rows[] = {
      // EFI_NOT_FOUND while the variable reads: only the defaults store holds it.
      {"a variable held only in a defaults store", {},
       "Timeout-8be4df61-93ca-11d2-aa0d-00e098032b8c"},
      // EFI_WRITE_PROTECTED: a defaults image, which callers never change.
      {"a delete the driver refuses", {"--keep-boot-phase"},
       "StdDefaults-4599d26f-1a11-49b8-b91f-858745cff824"},
  };
  for (const RefusedUnlink& row : rows) {
    SCOPED_TRACE(row.What);
    ASSERT_TRUE(Mount({}, row.MountArgs));
    const std::string file = File(row.File);
    const std::optional<std::string> before = ReadWholeFile(file);
    ASSERT_TRUE(before.has_value());
    ASSERT_EQ(SetImmutable(file, false), 0);
    const std::string flash = FlashBytes();
    EXPECT_EQ(unlink(file.c_str()), -1);
    EXPECT_EQ(errno, EINVAL) << std::strerror(errno);
    EXPECT_EQ(ReadWholeFile(file), before) << "the file stays";
    EXPECT_EQ(FlashBytes(), flash);
    ASSERT_EQ(Unmount(), 0) << MountErrors();
  }
  // A file created and not written has no variable to delete: its unlink succeeds.
  ASSERT_TRUE(Mount());
  const std::string created = VariableFile("created");
  const int fd = open(created.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(SetImmutable(created, false), 0);
  EXPECT_EQ(unlink(created.c_str()), 0) << std::strerror(errno);
  EXPECT_EQ(FileSize(created), -ENOENT);
  close(fd);
  EXPECT_EQ(Unmount(), 0);
}

TEST_F(MountStatusTest, FullStoreGivesNoSpace) {
  ASSERT_TRUE(Mount());
  const std::string value = kNvBsRt + std::string(30000, 'f');
  int error = 0;
  int written = 0;
  for (; written < 64 && error == 0; ++written) {
    error = WriteFile(VariableFile("filler" + std::to_string(written)), value, O_CREAT);
  }
  EXPECT_EQ(error, ENOSPC) << "after " << written << " values";
  EXPECT_EQ(ReadWholeFile(VariableFile("filler0")), value) << "the earlier values stay";
  EXPECT_EQ(Unmount(), 0);
}

// Cuts a few bytes apart through one write, until the write completes: the
// write a cut hits fails with EIO, and the next mount shows the old value or
// the new, whole.
TEST_F(MountStatusTest, PowerCutFailsTheWriteItHitsAndLeavesOldOrNew) {
  const std::string oldValue = kNvBsRt + std::string(64, 'o');
  const std::string newValue = kNvBsRt + std::string(64, 'n');
  const std::string file = VariableFile("cut");
  ASSERT_TRUE(Mount());
  ASSERT_EQ(WriteFile(file, oldValue, O_CREAT), 0);
  ASSERT_EQ(Unmount(), 0);
  const std::filesystem::path before = Dir() / "before.fd";
  std::filesystem::copy_file(FlashFile(), before);

  bool completed = false;
  int cuts = 0;
  for (int bytes = 0; bytes < 2000 && !completed; bytes += 7) {
    SCOPED_TRACE("power cut after " + std::to_string(bytes) + " bytes");
    std::filesystem::copy_file(before, FlashFile(),
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(Mount({"--power-cut-after", std::to_string(bytes)}));
    ASSERT_EQ(SetImmutable(file, false), 0);
    const int error = WriteFile(file, newValue, 0);
    ASSERT_TRUE(error == 0 || error == EIO) << std::strerror(error);
    completed = error == 0;
    cuts += completed ? 0 : 1;
    ASSERT_EQ(Unmount(), 0) << MountErrors();

    ASSERT_TRUE(Mount());
    const std::optional<std::string> after = ReadWholeFile(file);
    ASSERT_TRUE(after.has_value());
    if (completed) {
      EXPECT_EQ(*after, newValue);
    } else {
      EXPECT_TRUE(*after == oldValue || *after == newValue) << after->size() << " bytes";
    }
    ASSERT_EQ(Unmount(), 0) << MountErrors();
  }
  EXPECT_TRUE(completed) << "the write never got past the cuts";
  EXPECT_GT(cuts, 0) << "no cut hit the write";
}

}  // namespace
}  // namespace nvramctl_test
