// nvramctl batch: one boot for many commands, so that what a phase changes
// (a lock at ready-to-lock, the end of boot services) reaches the commands after it.
#include <nlohmann/json.hpp>

#include "booted_tool_fixture.h"

namespace nvramctl_test {
namespace {

using Json = nlohmann::json;

// The "NAME GUID" pair as a batch line takes it, with the GUID the tests share.
std::string Variable(const std::string& name) { return name + " " + kTestGuid; }

// The script holds seven commands. Locked is written with 01, then with 02 after the lock request,
// and with 03 after ready-to-lock, where it must fail; Free is written before and after as the
// control. Six commands therefore report on stdout and one on stderr, and the comment and the
// blank line report nothing.
TEST_F(BootedToolTest, BatchLockTakesEffectAtReadyToLock) {
  const std::string script = "set " + Variable("Locked") +
                             " --attrs NV,BS,RT --data 01\n"
                             "set " +
                             Variable("Free") +
                             " --attrs NV,BS,RT --data 01\n"
                             "# a comment, and a blank line\n"
                             "\n"
                             "lock " +
                             Variable("Locked") +
                             "\n"
                             "set " +
                             Variable("Locked") +
                             " --attrs NV,BS,RT --data 02\n"
                             "ready-to-lock\n"
                             "set " +
                             Variable("Locked") +
                             " --attrs NV,BS,RT --data 03\n"
                             "set " +
                             Variable("Free") + " --attrs NV,BS,RT --data 03\n";
  const ToolRun run = Run({"batch"}, script);
  // A command that fails with a status does not stop the batch: the write of Free behind it still
  // runs, and the exit code tells of the failure at the end.
  EXPECT_EQ(run.ExitCode, 1) << "one command failed";
  const std::vector<std::string> out = Lines(run.Out);
  ASSERT_EQ(out.size(), 6u) << run.Out;
  EXPECT_EQ(out[0].rfind("set Locked-", 0), 0u) << out[0];
  EXPECT_EQ(out[2].rfind("lock Locked-", 0), 0u) << out[2];
  // The write of 02 comes after the lock command but before the phase change, so it has to
  // succeed.
  EXPECT_NE(out[3].find("EFI_SUCCESS"), std::string::npos) << "not locked before ready-to-lock";
  EXPECT_EQ(out[4], "ready-to-lock: signalled");
  EXPECT_EQ(out[5].rfind("set Free-", 0), 0u) << out[5];
  const std::vector<std::string> err = Lines(run.Err);
  ASSERT_EQ(err.size(), 1u) << run.Err;
  EXPECT_NE(err[0].find("set Locked-"), std::string::npos) << err[0];
  EXPECT_NE(err[0].find("EFI_WRITE_PROTECTED"), std::string::npos) << err[0];

  // The value before the lock stays; the next boot starts unlocked.
  EXPECT_EQ(RunOk({"get", "--raw", "Locked", kTestGuid}), "\x02");
  RunOk({"set", "Locked", kTestGuid, "--attrs", "NV,BS,RT", "--data", "04"});
  EXPECT_EQ(RunOk({"get", "--raw", "Locked", kTestGuid}), "\x04");
}

TEST_F(BootedToolTest, BatchAfterExitBootServicesHidesBootServiceVariables) {
  // Both variables are written by earlier runs, each a boot of its own, so the batch finds them in
  // the flash file.
  RunOk({"set", "BootOnly", kTestGuid, "--attrs", "NV,BS", "--data", "01"});
  RunOk({"set", "Runtime", kTestGuid, "--attrs", "NV,BS,RT", "--data", "02"});
  const ToolRun run = Run({"--json", "batch"},
                          "get " + Variable("BootOnly") + "\nexit-boot-services\nget " +
                              Variable("BootOnly") + "\nget " + Variable("Runtime") + "\nlist\n");
  // Comes from the one failing command, the second get of BootOnly.
  EXPECT_EQ(run.ExitCode, 1);
  const std::vector<std::string> out = Lines(run.Out);
  // With --json a failed command prints its document on stdout too, so five commands give five
  // lines, where the plain form moves a failure to stderr.
  ASSERT_EQ(out.size(), 5u) << "one JSON document a line: " << run.Out;
  std::vector<Json> docs;
  for (const std::string& line : out) docs.push_back(Json::parse(line));
  EXPECT_EQ(docs[0]["status"], "EFI_SUCCESS");
  EXPECT_EQ(docs[1]["command"], "exit-boot-services");
  EXPECT_EQ(docs[1]["status"], "EFI_SUCCESS");
  EXPECT_EQ(docs[2]["status"], "EFI_NOT_FOUND");
  EXPECT_EQ(docs[3]["data"], "02");
  // The list must agree with get. StdDefaults is not written by this test; it shows that the rule
  // also covers a variable that was there before.
  for (const Json& v : docs[4]["variables"]) {
    EXPECT_NE(v["name"], "BootOnly");
    EXPECT_NE(v["name"], "StdDefaults") << "NV|BS only";
  }
  // A new boot has boot services again.
  EXPECT_EQ(RunOk({"get", "--raw", "BootOnly", kTestGuid}), "\x01");
}

TEST_F(BootedToolTest, BatchStopsAtTheFirstMalformedLine) {
  struct StopCase {
    const char* What;
    std::string Line;
  };
  const StopCase cases[] = {
      {"unknown command", "frobnicate"},
      {"malformed GUID", "get Timeout 8BE4DF61"},
      {"missing value", "set " + Variable("X") + " --attrs NV"},
      {"dump boots not", "dump"},
      {"an image file", "list some.bin"},
      {"nested", "batch"},
  };
  for (const StopCase& c : cases) {
    const ToolRun run =
        Run({"batch"}, "set " + Variable("Before") + " --attrs NV,BS,RT --data 01\n" + c.Line +
                           "\nset " + Variable("After") + " --attrs NV,BS,RT --data 01\n");
    // 2 stands for a line that cannot be run, as opposed to the 1 of a command that ran and
    // failed.
    EXPECT_EQ(run.ExitCode, 2) << c.What;
    // The single line is the report of the write to Before; the malformed line prints nothing on
    // stdout.
    EXPECT_EQ(Lines(run.Out).size(), 1u) << c.What << ": " << run.Out;
    EXPECT_NE(run.Err.find("line 2: "), std::string::npos) << c.What << ": " << run.Err;
    // What ran before the line was saved; nothing after it ran.
    EXPECT_EQ(RunOk({"get", "--raw", "Before", kTestGuid}), "\x01") << c.What;
    // The cases share one flash file, so an After written in one round would also fail the rounds
    // behind it.
    EXPECT_EQ(Run({"get", "After", kTestGuid}).ExitCode, 1) << c.What;
  }
}

// The line ends in CR LF and its value is quoted. Reading back exactly the nine bytes of "two
// words" shows that the blank did not split the value and that neither the quotes nor the CR were
// stored.
TEST_F(BootedToolTest, BatchLinesQuoteLikeAShell) {
  const std::string out =
      RunOk({"batch"}, "set " + Variable("Text") + " --attrs NV,BS,RT --string \"two words\"\r\n");
  EXPECT_EQ(Lines(out).size(), 1u) << out;
  EXPECT_EQ(RunOk({"get", "--raw", "Text", kTestGuid}), "two words");
}

}  // namespace
}  // namespace nvramctl_test
