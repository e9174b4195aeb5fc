// The mount serves the operating system's phase of a real boot: after SMM
// ready-to-lock and exit-boot-services, so the memory overwrite variables
// exist and their rules hold through the files; --keep-boot-phase serves the
// phase before both, where they are ordinary variables.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "mount_fixture.h"

namespace nvramctl_test {
namespace {

using MountBootPhaseTest = MountedToolTest;

const std::string kLockFile =
    "MemoryOverwriteRequestControlLock-bb983ccf-151d-40e1-a07b-4a17be168292";
const std::string kControlFile = "MemoryOverwriteRequestControl-e20939be-32d4-41be-a150-897f85d49829";

std::string Byte(char value) { return kNvBsRt + std::string(1, value); }

// unlink(2): 0 or the errno.
int Unlink(const std::string& path) { return unlink(path.c_str()) == 0 ? 0 : errno; }

TEST_F(MountBootPhaseTest, TheMemoryOverwriteLockHoldsThroughTheFiles) {
  ASSERT_TRUE(Mount());
  const std::string lock = File(kLockFile);
  const std::string control = File(kControlFile);
  ASSERT_EQ(ReadWholeFile(lock), Byte('\0')) << "ready-to-lock made both, unlocked";
  ASSERT_EQ(ReadWholeFile(control), Byte('\0'));
  ASSERT_EQ(SetImmutable(lock, false), 0);
  ASSERT_EQ(SetImmutable(control, false), 0);

  struct Step {
    const char* What;
    std::string File;
    std::string Bytes;
    int Errno;
  };
  const Step steps[] = {
      {"the lock deleted by its attributes alone", lock, kNvBsRt, EROFS},
      {"the invalid request 2", control, Byte('\x02'), EINVAL},
      {"a request to clear memory", control, Byte('\x01'), 0},
      {"the lock", lock, Byte('\x01'), 0},
      {"a request once locked", control, Byte('\0'), EINVAL},
      {"an unlock without key", lock, Byte('\0'), EINVAL},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(WriteFile(step.File, step.Bytes, 0), step.Errno) << step.What;
  }
  EXPECT_NE(Unlink(lock), 0) << "the lock cannot be removed";
  EXPECT_EQ(ReadWholeFile(lock), Byte('\x01'));
  EXPECT_EQ(ReadWholeFile(control), Byte('\x01'));
  ASSERT_EQ(Unmount(), 0) << MountErrors();

  // The lock lasts the boot: the next ready-to-lock resets it; the request stays.
  ASSERT_TRUE(Mount());
  EXPECT_EQ(ReadWholeFile(lock), Byte('\0'));
  EXPECT_EQ(ReadWholeFile(control), Byte('\x01'));
  ASSERT_EQ(Unmount(), 0) << MountErrors();
}

TEST_F(MountBootPhaseTest, TheBootPhaseKeptServesThemAsOrdinaryVariables) {
  ASSERT_TRUE(Mount());  // creates both
  ASSERT_EQ(Unmount(), 0) << MountErrors();
  ASSERT_TRUE(Mount({}, {"--keep-boot-phase"}));
  const std::string control = File(kControlFile);
  ASSERT_EQ(SetImmutable(control, false), 0);
  EXPECT_EQ(WriteFile(control, Byte('\x02'), 0), 0);
  ASSERT_EQ(SetImmutable(File(kLockFile), false), 0);
  EXPECT_EQ(Unlink(File(kLockFile)), 0);
  EXPECT_EQ(FileSizeOnceReleased(File(kLockFile)), -ENOENT);
  ASSERT_EQ(Unmount(), 0) << MountErrors();
}

}  // namespace
}  // namespace nvramctl_test
