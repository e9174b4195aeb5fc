// Eight processes writing, reading and listing through one mount for a
// minute: every write that succeeded reads back afterwards, no value is ever
// seen torn or mixed with another, and nothing hangs.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "mount_fixture.h"

namespace nvramctl_test {
namespace {

using MountLoadTest = MountedToolTest;

constexpr int kProcesses = 8;
constexpr int kVariablesEach = 4;
constexpr auto kLoadTime = std::chrono::seconds(60);
constexpr auto kHangLimit = std::chrono::seconds(240);

std::string VariableName(int process, int slot) {
  return "load" + std::to_string(process) + "_" + std::to_string(slot);
}

// A value that says whose it is and which write made it, with a body drawn
// from both, so that a torn or mixed value is seen on reading.
std::string Value(const std::string& name, long sequence) {
  std::string value = kNvBsRt + name + ":" + std::to_string(sequence) + ":";
  const std::size_t body = 16 + static_cast<std::size_t>(sequence % 180);
  for (std::size_t i = 0; i < body; ++i) {
    value.push_back(static_cast<char>('a' + (sequence + static_cast<long>(i)) % 26));
  }
  return value;
}

// True when `content` is a whole value of `name`.
bool WellFormed(const std::string& name, const std::string& content) {
  const std::string prefix = kNvBsRt + name + ":";
  if (content.rfind(prefix, 0) != 0) return false;
  const std::size_t end = content.find(':', prefix.size());
  if (end == std::string::npos) return false;
  const long sequence = std::stol(content.substr(prefix.size(), end - prefix.size()));
  return content == Value(name, sequence);
}

// One process's work; what it last wrote to each of its variables goes to
// `results` as "name sequence" lines. Its exit status says what went wrong.
enum Outcome { kDone = 0, kWriteFailed = 10, kOwnReadWrong, kOtherTorn, kListMissing };

int Work(const std::string& mountDir, int process, const std::string& results,
         const std::function<std::string(const std::string&)>& fileOf) {
  std::map<std::string, long> written;
  const auto deadline = std::chrono::steady_clock::now() + kLoadTime;
  for (long sequence = 0; std::chrono::steady_clock::now() < deadline; ++sequence) {
    const std::string name = VariableName(process, static_cast<int>(sequence % kVariablesEach));
    const std::string file = fileOf(name);
    const bool fresh = written.count(name) == 0;
    if (WriteFile(file, Value(name, sequence), fresh ? O_CREAT : 0) != 0) return kWriteFailed;
    if (fresh && SetImmutable(file, false) != 0) return kWriteFailed;
    written[name] = sequence;
    if (ReadWholeFile(file) != Value(name, sequence)) return kOwnReadWrong;
    const std::string other = VariableName((process + 1 + static_cast<int>(sequence) % 7) % kProcesses,
                                           static_cast<int>(sequence / 3 % kVariablesEach));
    if (const std::optional<std::string> seen = ReadWholeFile(fileOf(other))) {
      if (!seen->empty() && !WellFormed(other, *seen)) return kOtherTorn;
    }
    if (sequence % 16 == 0) {
      const std::vector<std::string> names = DirectoryNames(mountDir);
      for (const auto& [own, unused] : written) {
        const std::string listed = own + "-" + kFileGuid;
        if (std::find(names.begin(), names.end(), listed) == names.end()) return kListMissing;
      }
    }
  }
  std::ofstream out(results);
  for (const auto& [name, sequence] : written) out << name << " " << sequence << "\n";
  return out ? kDone : kWriteFailed;
}

TEST_F(MountLoadTest, EightProcessesForAMinuteLoseNothing) {
  ASSERT_TRUE(Mount());
  const auto fileOf = [this](const std::string& name) { return VariableFile(name); };
  std::vector<pid_t> children;
  for (int process = 0; process < kProcesses; ++process) {
    const std::string results = (Dir() / ("results" + std::to_string(process))).string();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(Work(MountDir().string(), process, results, fileOf));
    children.push_back(pid);
  }
  const auto limit = std::chrono::steady_clock::now() + kHangLimit;
  for (std::size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    while (waitpid(children[i], &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > limit) {
        for (pid_t child : children) kill(child, SIGKILL);
        waitpid(children[i], &status, 0);
        ADD_FAILURE() << "process " << i << " hung";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kDone)
        << "process " << i << " ended with " << status;
  }

  std::map<std::string, long> expected;
  for (int process = 0; process < kProcesses; ++process) {
    std::ifstream in(Dir() / ("results" + std::to_string(process)));
    std::string name;
    long sequence = 0;
    while (in >> name >> sequence) expected[name] = sequence;
  }
  EXPECT_EQ(expected.size(), static_cast<std::size_t>(kProcesses * kVariablesEach));
  for (const auto& [name, sequence] : expected) {
    EXPECT_EQ(ReadWholeFile(VariableFile(name)), Value(name, sequence)) << name;
  }
  ASSERT_EQ(Unmount(), 0) << MountErrors();
  for (const auto& [name, sequence] : expected) {
    const ToolRun got = RunOnFlash({"get", "--raw", name, kFileGuid});
    EXPECT_EQ(kNvBsRt + got.Out, Value(name, sequence)) << name << ": " << got.Err;
  }
}

}  // namespace
}  // namespace nvramctl_test
