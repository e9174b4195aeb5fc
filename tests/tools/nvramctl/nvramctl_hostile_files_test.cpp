// nvramctl given files that are not what it reads them as: a directory, a
// device with no data or without end, an empty file, a FIFO that nothing
// writes to, a sparse file beyond any size the tool takes. Every file it reads
// refuses each with one line naming the file and the reason, exit 1, and
// nothing written: no output file, the flash file as it was.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "booted_tool_fixture.h"
#include "test_keys.h"

namespace nvramctl_test {
namespace {

namespace fs = std::filesystem;

constexpr char kFile[] = "@";  // where a reading's argument list takes the file

// One file argument of one command.
struct Reading {
  const char* What;
  std::vector<std::string> Args;
  bool NeedsData;    // an empty file is refused, not read as no bytes
  bool RegularOnly;  // the flash file, which is saved back
};

// One kind of file the readings are given.
struct Hostile {
  const char* What;
  std::function<std::string(const fs::path& dir)> Make;  // its path
  const char* Reason;          // part of the line
  const char* ReasonRegular;   // the same for a reading of regular files only
  bool Empty;                  // no bytes: read as such where data is not needed
};

std::vector<Hostile> HostileFiles() {
  return {
      {"directory", [](const fs::path& dir) { fs::create_directory(dir / "d"); return (dir / "d").string(); },
       "is a directory", "is a directory", false},
      {"/dev/null", [](const fs::path&) { return std::string("/dev/null"); }, "is empty",
       "is not a regular file", true},
      {"empty file",
       [](const fs::path& dir) { WriteBytes(dir / "empty", {}); return (dir / "empty").string(); },
       "is empty", "is empty", true},
      {"FIFO with nothing writing",
       [](const fs::path& dir) {
         EXPECT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
         return (dir / "fifo").string();
       },
       "is a FIFO that nothing writes to", "is not a regular file", false},
      {"/dev/zero", [](const fs::path&) { return std::string("/dev/zero"); }, "holds more than",
       "is not a regular file", false},
      {"sparse file beyond the largest flash file",
       [](const fs::path& dir) {
         WriteBytes(dir / "sparse", {});
         fs::resize_file(dir / "sparse", (std::uint64_t{64} << 20) + 1);
         return (dir / "sparse").string();
       },
       "holds more than", "holds more than", false},
  };
}

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class HostileFilesTest : public BootedToolTest {
 protected:
  void SetUp() override {
    BootedToolTest::SetUp();
    inputs_ = Dir() / "inputs";
    fs::create_directory(inputs_);
    MakeSelfSignedKey(inputs_, "root");
    WriteBytes(inputs_ / "data", {1, 2, 3});
    RunOk({"set", "Foo", kTestGuid, "--attrs", "NV,BS,RT", "--data", "0102"});
  }

  std::vector<Reading> Readings() const {
    const std::string out = (Dir() / "out").string();
    const std::string crt = (inputs_ / "root.crt").string();
    const std::string key = (inputs_ / "root.key").string();
    const std::string data = (inputs_ / "data").string();
    const std::string attrs = "NV,BS,RT,AT";
    return {
        {"set --file", {"set", "A", kTestGuid, "--attrs", "NV,BS,RT", "--file", kFile}, false, false},
        {"append --file", {"append", "Foo", kTestGuid, "--file", kFile}, false, false},
        {"siglist --x509", {"siglist", "--owner", kTestGuid, "--x509", kFile, "--out", out}, true,
         false},
        {"sign --cert",
         {"sign", "A", kTestGuid, "--attrs", attrs, "--cert", kFile, "--key", key, "--in", data,
          "--out", out},
         true, false},
        {"sign --key",
         {"sign", "A", kTestGuid, "--attrs", attrs, "--cert", crt, "--key", kFile, "--in", data,
          "--out", out},
         true, false},
        {"sign --in",
         {"sign", "A", kTestGuid, "--attrs", attrs, "--cert", crt, "--key", key, "--in", kFile,
          "--out", out},
         false, false},
        {"carry-over NEW_IMAGE", {"carry-over", kFile, "-o", out}, true, false},
        {"dump IMAGE", {"dump", kFile}, true, false},
        {"list IMAGE", {"list", kFile}, true, false},
        {"list --store-only IMAGE", {"list", "--store-only", kFile}, true, false},
        {"get IMAGE", {"get", kFile, "Foo", kTestGuid}, true, false},
        {"--flash of a booted command", {"--flash", kFile, "list"}, true, true},
        {"--flash of dump", {"--flash", kFile, "dump"}, true, true},
        {"--driver-image", {"--driver-image", kFile, "list"}, true, false},
    };
  }

 private:
  fs::path inputs_;
};

TEST_F(HostileFilesTest, EveryReadingRefusesEachWithOneLineAndWritesNothing) {
  const Bytes flash = ReadBytes(FlashFile());
  const std::vector<Hostile> hostiles = HostileFiles();
  for (const Hostile& hostile : hostiles) {
    const std::string file = hostile.Make(Dir());
    const std::set<std::string> before = Listing(Dir());
    for (const Reading& reading : Readings()) {
      if (hostile.Empty && !reading.NeedsData) continue;  // no value, as --data "" gives
      SCOPED_TRACE(std::string(reading.What) + " given a " + hostile.What);
      std::vector<std::string> args = reading.Args;
      std::replace(args.begin(), args.end(), std::string(kFile), file);
      const ToolRun run = Run(args);
      EXPECT_EQ(run.ExitCode, 1) << run.Err;
      EXPECT_EQ(run.Out, "");
      ASSERT_EQ(Lines(run.Err).size(), 1u) << run.Err;
      EXPECT_EQ(run.Err.rfind("nvramctl: " + file + ": ", 0), 0u) << run.Err;
      const char* reason = reading.RegularOnly ? hostile.ReasonRegular : hostile.Reason;
      EXPECT_NE(run.Err.find(reason), std::string::npos) << run.Err;
      for (const char* library : {"std::", "basic_", "bad_alloc", "filesystem error"}) {
        EXPECT_EQ(run.Err.find(library), std::string::npos) << run.Err;
      }
      EXPECT_EQ(ReadBytes(FlashFile()), flash);
      EXPECT_EQ(Listing(Dir()), before) << "a file made, or a temporary left behind";
    }
  }
  struct stat status {};
  ASSERT_EQ(stat("/dev/null", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode)) << "/dev/null is still the device";
}

// An empty value file is a value of no bytes, as --data "" is: read, not refused.
TEST_F(HostileFilesTest, AnEmptyValueFileIsAWriteOfNoData) {
  WriteBytes(Dir() / "empty", {});
  const ToolRun run = Run({"set", "Foo", kTestGuid, "--attrs", "NV,BS,RT", "--file", "empty"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Run({"get", "Foo", kTestGuid}).ExitCode, 1) << "deleted";
}

// A FIFO that a writer holds open is read to its end: a pipe from the shell.
TEST_F(HostileFilesTest, APipeWithAWriterIsReadToItsEnd) {
  if (!OnPath("bash")) GTEST_SKIP() << "no bash";
  const ToolRun run =
      RunProgram("bash", {"-c", std::string("exec \"$0\" set Foo ") + kTestGuid +
                                    " --attrs NV,BS,RT --file <(printf 'ab')",
                          NVRAMCTL_PATH},
                 {Dir().string(), ""});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(RunOk({"get", "--raw", "Foo", kTestGuid}), "ab");
}

}  // namespace
}  // namespace nvramctl_test
