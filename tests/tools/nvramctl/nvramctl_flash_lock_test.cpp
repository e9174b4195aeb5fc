// One run at a time on a flash file: a run that boots it holds its lock alone
// for its whole run, runs that only read it share the lock, a second run on a
// held file fails at once naming the holder and changes nothing, `--wait`
// waits for the holder instead, and a killed run leaves no lock that holds.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "booted_tool_fixture.h"
#include "mount_fixture.h"
#include "test_keys.h"

namespace nvramctl_test {
namespace {

constexpr int kRunSeconds = 120;  // the most a run in the background is waited for

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

// Where the lock of a flash file lies, as the README gives it.
std::filesystem::path LockFile(const std::filesystem::path& flash) {
  return flash.string() + ".lock";
}

// A refusal because the file is in use: one line naming the file and the holder.
void ExpectInUse(const ToolRun& run, const std::string& file, pid_t holder) {
  EXPECT_EQ(run.ExitCode, 1) << run.Err;
  EXPECT_EQ(run.Out, "");
  ASSERT_EQ(Lines(run.Err).size(), 1u) << run.Err;
  EXPECT_EQ(run.Err.rfind("nvramctl: " + file + ": ", 0), 0u) << run.Err;
  EXPECT_TRUE(Contains(run.Err, "is in use by process " + std::to_string(holder) + " "))
      << run.Err;
}

// The runs on a flash file another run holds: booted, dump, and the offline reads.
std::vector<std::vector<std::string>> RunsOn(const std::string& flash) {
  return {
      {"--flash", flash, "set", "Second", kFileGuid, "--attrs", "NV,BS,RT", "--data", "01"},
      {"--flash", flash, "get", "Second", kFileGuid},
      {"--flash", flash, "batch"},
      {"--flash", flash, "dump"},
      {"list", flash},
      {"get", flash, "Second", kFileGuid},
  };
}

using FlashLockMountTest = MountedToolTest;

TEST_F(FlashLockMountTest, ARunOnTheMountedFlashFileFailsAtOnceAndChangesNothing) {
  ASSERT_TRUE(Mount());
  const std::string flash = FlashFile().string();
  const Bytes before = ReadBytes(FlashFile());
  for (const std::vector<std::string>& args : RunsOn(flash)) {
    SCOPED_TRACE(Joined(args));
    ExpectInUse(RunNvramctl(args), flash, MountPid());
    EXPECT_EQ(ReadBytes(FlashFile()), before);
  }
  ASSERT_EQ(WriteFile(VariableFile("Mounted"), kNvBsRt + "\x2a", O_CREAT), 0);
  ASSERT_EQ(Unmount(), 0) << MountErrors();
  EXPECT_EQ(RunOnFlash({"get", "--raw", "Mounted", kFileGuid}).Out, "\x2a");
  EXPECT_EQ(RunOnFlash({"get", "Second", kFileGuid}).ExitCode, 1) << "the refused set kept nothing";
  EXPECT_FALSE(std::filesystem::exists(LockFile(FlashFile()))) << "the mount removed it";
}

TEST_F(FlashLockMountTest, AKilledMountLeavesNoLockThatHolds) {
  ASSERT_TRUE(Mount());
  const std::string flash = FlashFile().string();
  ExpectInUse(RunOnFlash({"set", "After", kFileGuid, "--attrs", "NV,BS,RT", "--data", "01"}), flash,
              MountPid());
  Kill();
  EXPECT_TRUE(std::filesystem::exists(LockFile(FlashFile()))) << "only the file is left";
  // A reader shares what is left, a writer takes it over and removes it at its end.
  const ToolRun dump = RunOnFlash({"dump"});
  EXPECT_EQ(dump.ExitCode, 0) << dump.Err;
  const ToolRun set = RunOnFlash({"set", "After", kFileGuid, "--attrs", "NV,BS,RT", "--data", "01"});
  EXPECT_EQ(set.ExitCode, 0) << set.Err;
  EXPECT_EQ(RunOnFlash({"get", "--raw", "After", kFileGuid}).Out, "\x01");
  EXPECT_FALSE(std::filesystem::exists(LockFile(FlashFile())));
}

TEST_F(FlashLockMountTest, WaitWaitsForTheMountToEndAndThenRuns) {
  ASSERT_TRUE(Mount());
  const std::string flash = FlashFile().string();
  BackgroundRun writer(
      {"--wait", "--flash", flash, "set", "Waited", kFileGuid, "--attrs", "NV,BS,RT", "--data", "01"});
  BackgroundRun reader({"--wait", "list", flash});
  // What the mount saves meanwhile is the file the waiting runs find.
  ASSERT_EQ(WriteFile(VariableFile("Mounted"), kNvBsRt + "\x2a", O_CREAT), 0);
  EXPECT_EQ(ReadWholeFile(VariableFile("Mounted")), kNvBsRt + "\x2a");
  EXPECT_TRUE(writer.Running()) << "it waits while the mount holds the file";
  EXPECT_TRUE(reader.Running()) << "it waits while the mount holds the file";
  ASSERT_EQ(Unmount(), 0) << MountErrors();
  const ToolRun wrote = writer.Finish(kRunSeconds);
  EXPECT_EQ(wrote.ExitCode, 0) << wrote.Err;
  const ToolRun listed = reader.Finish(kRunSeconds);
  EXPECT_EQ(listed.ExitCode, 0) << listed.Err;
  EXPECT_TRUE(Contains(listed.Out, std::string("Mounted-"))) << listed.Out;
  EXPECT_EQ(RunOnFlash({"get", "--raw", "Waited", kFileGuid}).Out, "\x01");
  EXPECT_EQ(RunOnFlash({"get", "--raw", "Mounted", kFileGuid}).Out, "\x2a");
}

// The lock file as another program holds it: the test process itself.
class HeldLock {
 public:
  HeldLock(const std::filesystem::path& lockFile, short type) {
    fd_ = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    locked_ = fd_ >= 0 && fcntl(fd_, F_SETLK, &range) == 0;
  }
  ~HeldLock() {
    if (fd_ >= 0) close(fd_);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool Locked() const { return locked_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

using FlashLockTest = BootedToolTest;

TEST_F(FlashLockTest, AnExclusiveHolderKeepsEveryRunOutAndASharedOneOnlyTheBootedRuns) {
  RunOk({"set", "Second", kFileGuid, "--attrs", "NV,BS,RT", "--data", "01"});
  const std::string flash = FlashFile().string();
  const Bytes before = ReadBytes(FlashFile());
  {
    const HeldLock held(LockFile(FlashFile()), F_WRLCK);
    ASSERT_TRUE(held.Locked());
    for (const std::vector<std::string>& args : RunsOn(flash)) {
      SCOPED_TRACE(Joined(args));
      ExpectInUse(Run(args), flash, getpid());
    }
  }
  {
    const HeldLock held(LockFile(FlashFile()), F_RDLCK);
    ASSERT_TRUE(held.Locked());
    for (const std::vector<std::string>& args : RunsOn(flash)) {
      SCOPED_TRACE(Joined(args));
      const bool boots = args[0] == "--flash" && args[2] != "dump";
      const ToolRun run = Run(args);
      if (boots) {
        ExpectInUse(run, flash, getpid());
      } else {
        EXPECT_EQ(run.ExitCode, 0) << "readers share the lock: " << run.Err;
      }
    }
  }
  EXPECT_EQ(ReadBytes(FlashFile()), before);
}

// Two batches at once on a flash file that neither finds: the one that gets
// the lock first makes the file, the other waits and writes on top of it.
TEST_F(FlashLockTest, TwoBatchesInParallelKeepEveryWriteOfBoth) {
  constexpr int kWrites = 40;
  std::vector<std::string> scripts;
  for (const char* batch : {"A", "B"}) {
    std::string script;
    for (int i = 0; i < kWrites; ++i) {
      script += std::string("set ") + batch + std::to_string(i) + " " + kTestGuid +
                " --attrs NV,BS,RT --data 01\n";
    }
    scripts.push_back(script);
  }
  BackgroundRun first({"--wait", "batch"}, ToolInput{Dir().string(), scripts[0]});
  BackgroundRun second({"--wait", "batch"}, ToolInput{Dir().string(), scripts[1]});
  for (BackgroundRun* run : {&first, &second}) {
    const ToolRun ran = run->Finish(kRunSeconds);
    EXPECT_EQ(ran.ExitCode, 0) << ran.Err;
  }
  const std::string listed = RunOk({"list"});
  for (const char* batch : {"A", "B"}) {
    for (int i = 0; i < kWrites; ++i) {
      const std::string name = batch + std::to_string(i) + "-";
      EXPECT_TRUE(Contains(listed, name)) << name << " was lost";
    }
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Dir())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"nvram.fd"}) << "no lock file is left";
}

}  // namespace
}  // namespace nvramctl_test
