// nvramctl mount behaves as efivarfs: files of attributes and value, created,
// read, deleted and guarded by the immutable flag as the kernel does it, with
// everything that reached the driver kept in the flash file.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "mount_fixture.h"

namespace nvramctl_test {
namespace {

using MountTest = MountedToolTest;

// Compares whole directory entries exactly, GUID suffix included, so an entry in another letter
// case counts as absent.
bool Listed(const std::string& dir, const std::string& name) {
  const std::vector<std::string> names = DirectoryNames(dir);
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(MountTest, WriteCreatesVariableOfAttributesAndValueKeptInFlashFile) {
  ASSERT_TRUE(Mount());
  const std::string file = VariableFile("test_create");
  // One write carries the attribute word and the value together: 4 bytes of attributes and 1 of
  // data make the size of 5 checked next.
  ASSERT_EQ(WriteFile(file, kNvBsRt + "\x2a", O_CREAT | O_TRUNC), 0);
  EXPECT_EQ(FileSize(file), 5);
  EXPECT_EQ(ReadWholeFile(file), kNvBsRt + "\x2a");
  EXPECT_TRUE(Listed(MountDir(), std::string("test_create-") + kFileGuid));
  ASSERT_EQ(Unmount(), 0) << MountErrors();
  // A separate run reads the flash file once the mount is gone, so the value cannot come from the
  // mount's memory. The raw output has no attribute word, hence the single byte.
  const ToolRun got = RunOnFlash({"get", "--raw", "test_create", kFileGuid});
  EXPECT_EQ(got.ExitCode, 0) << got.Err;
  EXPECT_EQ(got.Out, "\x2a");
}

TEST_F(MountTest, ReadsHonourTheOffset) {
  ASSERT_TRUE(Mount());
  const std::string file = VariableFile("offsets");
  ASSERT_EQ(WriteFile(file, kNvBsRt + "abcdef", O_CREAT), 0);
  const int fd = open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char bytes[16] = {};
  // Offsets count from the attribute word: 5 skips its 4 bytes and the "a", so three bytes from
  // there are "bcd".
  EXPECT_EQ(pread(fd, bytes, 3, 5), 3);
  EXPECT_EQ(std::string(bytes, 3), "bcd");
  // The file is 4 + 6 = 10 bytes long, so offset 10 is exactly its end and must give 0, not an
  // error.
  EXPECT_EQ(pread(fd, bytes, sizeof(bytes), 10), 0);
  close(fd);
  EXPECT_EQ(Unmount(), 0);
}

// Current kernels take a file that was never written away with its last descriptor.
TEST_F(MountTest, FileCreatedWithoutWriteShowsEmptyWhileOpenAndGoesWithItsDescriptor) {
  ASSERT_TRUE(Mount());
  const std::string file = VariableFile("test_create_empty");
  const int fd = open(file.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(FileSize(file), 0);
  EXPECT_TRUE(Listed(MountDir(), std::string("test_create_empty-") + kFileGuid));
  char byte = 0;
  EXPECT_EQ(read(fd, &byte, 1), 0) << "a new variable reads as end of file";
  close(fd);
  // FUSE delivers the release of a descriptor asynchronously after close(), so a plain FileSize
  // here could still find the file. The listing is checked only after this.
  EXPECT_EQ(FileSizeOnceReleased(file), -ENOENT);
  EXPECT_FALSE(Listed(MountDir(), std::string("test_create_empty-") + kFileGuid));
  EXPECT_EQ(Unmount(), 0);
}

// Both ways efivarfs deletes: unlink, and a write of the attributes alone.
TEST_F(MountTest, UnlinkAndAttributeOnlyWriteDeleteTheVariable) {
  ASSERT_TRUE(Mount());
  const std::string unlinked = MutableVariable("test_delete", kNvBsRt + "\x01");
  ASSERT_EQ(unlink(unlinked.c_str()), 0) << std::strerror(errno);
  // The second way of deleting: the file exists with a value first, then gets a write of just the
  // 4 attribute bytes, with no data behind them.
  const std::string emptied = MutableVariable("test_zero_size_delete", kNvBsRt + "\x01");
  ASSERT_EQ(WriteFile(emptied, kNvBsRt, 0), 0);
  for (const std::string& file : {unlinked, emptied}) EXPECT_EQ(FileSizeOnceReleased(file), -ENOENT) << file;
  ASSERT_EQ(Unmount(), 0);
  for (const char* name : {"test_delete", "test_zero_size_delete"}) {
    // A new run on the flash file must not find the variables either, which shows that both
    // deletions reached the store and not only the mount's view.
    EXPECT_NE(RunOnFlash({"get", name, kFileGuid}).Err.find("EFI_NOT_FOUND"), std::string::npos)
        << name;
  }
}

TEST_F(MountTest, FileUnlinkedWhileOpenReadsNothingAndLeavesNoHiddenFile) {
  ASSERT_TRUE(Mount());
  const std::string file = MutableVariable("test_open_unlink", kNvBsRt + "\x01");
  const int fd = open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(unlink(file.c_str()), 0) << std::strerror(errno);
  char bytes[8];
  // Either end of file (0) or an error (-1) is accepted; what may not happen is that bytes of the
  // deleted variable come back.
  EXPECT_LE(read(fd, bytes, sizeof(bytes)), 0);
  const std::vector<std::string> names = DirectoryNames(MountDir().string());
  // By default libfuse renames a file unlinked while open to a ".fuse_hidden" name until its last
  // close. Such a name is no variable name, so the unlink has to delete at once. The check must
  // run before close(fd), while a hidden file would still exist.
  EXPECT_EQ(std::find_if(names.begin(), names.end(),
                         [](const std::string& name) { return name.rfind(".fuse", 0) == 0; }),
            names.end());
  EXPECT_FALSE(Listed(MountDir(), std::string("test_open_unlink-") + kFileGuid));
  close(fd);
  EXPECT_EQ(Unmount(), 0);
}

TEST_F(MountTest, NamesMustBeNameDashGuid) {
  ASSERT_TRUE(Mount());
  // The name may contain dashes itself, because the GUID is the fixed-length tail. Even "-" is a
  // name, giving a file that starts with two dashes.
  const char* const valid[] = {"abc", "dump-type0-11-1-1362436005", "1234", "-"};
  for (const char* name : valid) {
    const std::string file = VariableFile(name);
    EXPECT_EQ(WriteFile(file, kNvBsRt + std::string(1, '\0'), O_CREAT), 0) << file;
    EXPECT_EQ(FileSize(file), 5) << file;
  }
  // These go to File() as they stand, without a GUID added. They cover a GUID cut short, none at
  // all, letters that are not hex digits, an empty name before a whole GUID, and "=" at each inner
  // dash of the GUID in turn. The last has a whole GUID at its end, but "11" before it where a
  // name and a dash belong.
  const char* const invalid[] = {
      "-1234-1234-1234-123456789abc",
      "foo",
      "foo-bar",
      "-foo-",
      "foo-barbazba-foob-foob-foob-foobarbazfoo",
      "foo-------------------------------------",
      "-12345678-1234-1234-1234-123456789abc",
      "a-12345678=1234-1234-1234-123456789abc",
      "a-12345678-1234=1234-1234-123456789abc",
      "a-12345678-1234-1234=1234-123456789abc",
      "a-12345678-1234-1234-1234=123456789abc",
      "1112345678-1234-1234-1234-123456789abc",
  };
  for (const char* name : invalid) {
    EXPECT_EQ(WriteFile(File(name), kNvBsRt + std::string(1, '\0'), O_CREAT), EINVAL) << name;
    // A lookup of a malformed name also fails with EINVAL; ENOENT is for a well-formed name
    // without a variable.
    EXPECT_EQ(FileSize(File(name)), -EINVAL) << name;
  }
  EXPECT_EQ(Unmount(), 0);
}

TEST_F(MountTest, GuidMatchesInEitherCaseAndNameExactly) {
  ASSERT_TRUE(Mount());
  std::string upper = kFileGuid;
  // Only the GUID is raised to upper case; the name is put in front afterwards and keeps its own
  // case.
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  ASSERT_EQ(WriteFile(File(std::string("Case-") + upper), kNvBsRt + "\x05", O_CREAT), 0);
  EXPECT_EQ(ReadWholeFile(VariableFile("Case")), kNvBsRt + "\x05");
  // Listed compares exactly, so this also requires the directory to show the GUID as kFileGuid
  // spells it, not as the creating open did.
  EXPECT_TRUE(Listed(MountDir(), std::string("Case-") + kFileGuid));
  EXPECT_EQ(FileSize(VariableFile("case")), -ENOENT);
  EXPECT_EQ(Unmount(), 0);
}

TEST_F(MountTest, TruncationKeepsTheVariable) {
  ASSERT_TRUE(Mount());
  const std::string file = MutableVariable("test_no_set_size", kNvBsRt + "\x01");
  // The open asks for truncation and nothing is written after it. The truncation has to succeed
  // without effect, since an emptied file would otherwise stand for a deleted variable; truncate()
  // by path below must do the same.
  const int fd = open(file.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  close(fd);
  EXPECT_EQ(FileSize(file), 5);
  EXPECT_EQ(truncate(file.c_str(), 0), 0);
  EXPECT_EQ(ReadWholeFile(file), kNvBsRt + "\x01");
  EXPECT_EQ(Unmount(), 0);
}

TEST_F(MountTest, EmptyFileStaysUntilItsLastDescriptorAndAnyOfThemMayWriteIt) {
  ASSERT_TRUE(Mount());
  const std::string file = VariableFile("test_multiple_zero_size");
  const int first = open(file.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(first, 0);
  const int second = open(file.c_str(), O_RDONLY);
  ASSERT_GE(second, 0) << std::strerror(errno);
  close(first);
  EXPECT_EQ(FileSize(file), 0) << "still open through the second descriptor";
  close(second);
  EXPECT_EQ(FileSizeOnceReleased(file), -ENOENT);

  // Second round: the reader opens while the file is still empty, and must see the value the
  // creator writes later.
  const int creator = open(file.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(creator, 0);
  const int reader = open(file.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  const std::string value = kNvBsRt + "\x09";
  EXPECT_EQ(write(creator, value.data(), value.size()), 5);
  close(creator);
  char bytes[8];
  EXPECT_EQ(read(reader, bytes, sizeof(bytes)), 5);
  close(reader);
  // With a value stored, closing the last descriptor no longer removes the file, unlike in the
  // first round.
  EXPECT_EQ(FileSize(file), 5);
  EXPECT_EQ(Unmount(), 0);
}

TEST_F(MountTest, DeletingWriteLeavesAnEmptyFileUntilTheLastDescriptorCloses) {
  ASSERT_TRUE(Mount());
  const std::string file = MutableVariable("test_delete_on_write", kNvBsRt + "\x01");
  const int writer = open(file.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  const int reader = open(file.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  // The 4 attribute bytes alone delete the variable, yet the write reports all 4 as written. From
  // here the file has the state of one created but never written: size 0, and gone with its last
  // descriptor.
  EXPECT_EQ(write(writer, kNvBsRt.data(), kNvBsRt.size()), 4);
  EXPECT_EQ(FileSize(file), 0);
  char bytes[8];
  EXPECT_EQ(read(reader, bytes, sizeof(bytes)), 0);
  close(writer);
  EXPECT_EQ(FileSize(file), 0) << "the reader still holds it";
  close(reader);
  EXPECT_EQ(FileSizeOnceReleased(file), -ENOENT);
  EXPECT_EQ(Unmount(), 0);
}

TEST_F(MountTest, AppendWriteAddsToTheValue) {
  ASSERT_TRUE(Mount());
  const std::string file = MutableVariable("appended", kNvBsRt + "ab");
  // 0x47 is the append bit 0x40 on top of 0x07 for NV, BS and RT. The explicit length keeps the
  // zero bytes, at which the literal would otherwise end.
  ASSERT_EQ(WriteFile(file, std::string("\x47\x00\x00\x00", 4) + "cd", 0), 0);
  // The append bit belongs to the write and is not stored: the attributes read back are the plain
  // ones.
  EXPECT_EQ(ReadWholeFile(file), kNvBsRt + "abcd");
  EXPECT_EQ(Unmount(), 0);
}

TEST_F(MountTest, MalformedWritesAreRefused) {
  ASSERT_TRUE(Mount());
  const std::string file = MutableVariable("malformed", kNvBsRt + "\x01");
  EXPECT_EQ(WriteFile(file, std::string("\x07\x00\x00", 3), 0), EINVAL) << "no whole attributes";
  // Read as little-endian the word is 0x107, the usual 0x07 plus bit 0x100.
  EXPECT_EQ(WriteFile(file, std::string("\x07\x01\x00\x00", 4) + "x", 0), EINVAL)
      << "an attribute bit efivarfs does not know";
  EXPECT_EQ(ReadWholeFile(file), kNvBsRt + "\x01");
  EXPECT_EQ(Unmount(), 0);
}

TEST_F(MountTest, ImmutableFlagGuardsOpeningForWriteAndUnlink) {
  ASSERT_TRUE(Mount());
  const std::string file = VariableFile("guarded");
  // The flag is checked on opening, not on each write, so this descriptor can go on writing after
  // its first write has made the variable.
  const int creator = open(file.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(creator, 0);
  const std::string value = kNvBsRt + "\x01";
  EXPECT_EQ(write(creator, value.data(), value.size()), 5) << "the creating descriptor writes";
  EXPECT_EQ(write(creator, value.data(), value.size()), 5) << "and writes again";
  close(creator);

  const ToolRun shown = RunProgram("lsattr", {file});
  EXPECT_EQ(shown.ExitCode, 0) << shown.Err;
  // lsattr prints the flags, a space and then the path. Cutting at the first space keeps an "i" in
  // the path from passing for the flag.
  EXPECT_NE(shown.Out.substr(0, shown.Out.find(' ')).find('i'), std::string::npos) << shown.Out;
  EXPECT_EQ(WriteFile(file, value, 0), EPERM);
  EXPECT_EQ(unlink(file.c_str()), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(truncate(file.c_str(), 0), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_NE(RunProgram("chattr", {"+a", file}).ExitCode, 0) << "no flag but immutable";

  const ToolRun cleared = RunProgram("chattr", {"-i", file});
  EXPECT_EQ(cleared.ExitCode, 0) << cleared.Err;
  const ToolRun after = RunProgram("lsattr", {file});
  EXPECT_EQ(after.Out.substr(0, after.Out.find(' ')).find('i'), std::string::npos) << after.Out;
  EXPECT_EQ(WriteFile(file, kNvBsRt + "\x02", 0), 0);
  EXPECT_EQ(SetImmutable(file, true), 0);
  // Setting the flag again must bring the refusal back, so it can be switched both ways on one
  // file.
  EXPECT_EQ(WriteFile(file, value, 0), EPERM);
  EXPECT_EQ(SetImmutable(file, false), 0);
  EXPECT_EQ(unlink(file.c_str()), 0);
  EXPECT_EQ(Unmount(), 0);
}

// BootOrder is one of the variables efivarfs leaves mutable, and one whose
// values it checks before they reach the driver.
TEST_F(MountTest, SafeVariableIsMutableAndItsValuesAreChecked) {
  ASSERT_TRUE(Mount());
  const std::string file = File("BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8c");
  // Created with a plain WriteFile and never passed to SetImmutable, so the later write and the
  // unlink succeed only if the file is mutable from the start.
  ASSERT_EQ(WriteFile(file, kNvBsRt + std::string("\x01\x00", 2), O_CREAT), 0);
  const ToolRun shown = RunProgram("lsattr", {file});
  EXPECT_EQ(shown.Out.substr(0, shown.Out.find(' ')).find('i'), std::string::npos) << shown.Out;
  EXPECT_EQ(WriteFile(file, kNvBsRt + std::string("\x02\x00\x01\x00", 4), 0), 0);
  // A boot order is a list of 16-bit numbers, so 4 bytes are two entries and 3 bytes are no whole
  // number of them. The refused write must leave the earlier two entries in place.
  EXPECT_EQ(WriteFile(file, kNvBsRt + std::string("\x03\x00\x04", 3), 0), EINVAL)
      << "a boot order of odd length";
  EXPECT_EQ(ReadWholeFile(file), kNvBsRt + std::string("\x02\x00\x01\x00", 4));
  EXPECT_EQ(unlink(file.c_str()), 0) << std::strerror(errno);
  EXPECT_EQ(Unmount(), 0);
}

TEST_F(MountTest, FileMadeAgainAfterDeletionStartsImmutable) {
  ASSERT_TRUE(Mount());
  const std::string file = MutableVariable("again", kNvBsRt + "\x01");
  ASSERT_EQ(unlink(file.c_str()), 0);
  // Made again with WriteFile rather than MutableVariable, so no one clears the flag this time.
  // The EPERM below shows that the earlier clearing went with the deleted file and is not
  // remembered by name.
  ASSERT_EQ(WriteFile(file, kNvBsRt + "\x01", O_CREAT), 0);
  EXPECT_EQ(unlink(file.c_str()), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(Unmount(), 0);
}

TEST_F(MountTest, StatFsFollowsTheStore) {
  ASSERT_TRUE(Mount());
  struct statvfs before {};
  ASSERT_EQ(statvfs(MountDir().c_str(), &before), 0);
  // With a block size of 1 the block counts are bytes, which the comparison with 1000 below relies
  // on.
  EXPECT_EQ(before.f_bsize, 1u);
  EXPECT_GT(before.f_blocks, before.f_bfree);
  EXPECT_EQ(before.f_bavail, before.f_bfree);
  ASSERT_EQ(WriteFile(VariableFile("space"), kNvBsRt + std::string(1000, 'x'), O_CREAT), 0);
  struct statvfs after {};
  ASSERT_EQ(statvfs(MountDir().c_str(), &after), 0);
  EXPECT_EQ(after.f_blocks, before.f_blocks);
  // At least the 1000 bytes of value must be gone from the free space; the variable's header and
  // name may take more, so the exact amount is left open. Adding on the left avoids an unsigned
  // subtraction that could wrap.
  EXPECT_LE(after.f_bfree + 1000, before.f_bfree);
  EXPECT_EQ(Unmount(), 0);
}

// Boot-services variables are there for a loader's phase only.
TEST_F(MountTest, BootServicesVariablesOnlyInTheKeptBootPhase) {
  // 0x03 is NV and BS without RT: kept in flash, but not visible once boot services have ended.
  const std::string bootOnly = std::string("\x03\x00\x00\x00", 4) + "b";
  ASSERT_TRUE(Mount({}, {"--keep-boot-phase"}));
  EXPECT_EQ(WriteFile(VariableFile("boot_phase"), bootOnly, O_CREAT), 0);
  EXPECT_EQ(ReadWholeFile(VariableFile("boot_phase")), bootOnly);
  ASSERT_EQ(Unmount(), 0);
  ASSERT_TRUE(Mount());
  // The same flash file, now mounted without the boot phase: the variable is hidden from lookup,
  // and a new one of its kind cannot be created either.
  EXPECT_EQ(FileSize(VariableFile("boot_phase")), -ENOENT);
  EXPECT_EQ(WriteFile(VariableFile("runtime_phase"), bootOnly, O_CREAT), EINVAL);
  EXPECT_EQ(Unmount(), 0);
}

TEST_F(MountTest, MountPointThatIsNoDirectoryIsRefused) {
  // Run directly instead of through Mount(), as the command has to end by itself with an error.
  // Nothing gets mounted, so no Unmount follows.
  const ToolRun run = RunOnFlash({"mount", (Dir() / "missing").string()});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("cannot mount"), std::string::npos) << run.Err;
}

TEST_F(MountTest, KilledMountLosesNoCompletedWrite) {
  ASSERT_TRUE(Mount());
  ASSERT_EQ(WriteFile(VariableFile("survivor"), kNvBsRt + "kept", O_CREAT), 0);
  // No orderly unmount takes place, so the value must already have been in the flash file when
  // WriteFile returned.
  Kill();
  const ToolRun got = RunOnFlash({"get", "--raw", "survivor", kFileGuid});
  EXPECT_EQ(got.ExitCode, 0) << got.Err;
  EXPECT_EQ(got.Out, "kept");
}

TEST_F(MountTest, EndsOnSigtermAndKeepsTheWrites) {
  ASSERT_TRUE(Mount());
  ASSERT_EQ(WriteFile(VariableFile("termed"), kNvBsRt + "yes", O_CREAT), 0);
  // The signal has to end the mount as cleanly as an unmount does, with exit status 0.
  EXPECT_EQ(Terminate(SIGTERM), 0) << MountErrors();
  EXPECT_EQ(RunOnFlash({"get", "--raw", "termed", kFileGuid}).Out, "yes");
}

}  // namespace
}  // namespace nvramctl_test
