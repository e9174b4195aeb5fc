// efivar run against `nvramctl mount`: what it lists and prints is what
// nvramctl itself reads from the driver in the same phase of a boot of the
// same flash file.
#include <algorithm>
#include <cctype>

#include "linux_tools_fixture.h"

namespace nvramctl_test {
namespace {

class EfivarOnMountTest : public LinuxToolsTest {
 protected:
  void SetUp() override {
    LinuxToolsTest::SetUp();
    if (IsSkipped()) return;
    RequirePrograms({"efivar"});
  }
};

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// "8be4df61-...-2b8c-Boot0001", as efivar names a variable, as "Boot0001-8BE4DF61-...".
std::string NvramctlName(const std::string& efivarName) {
  constexpr std::size_t kGuidLength = 36;
  return efivarName.substr(kGuidLength + 1) + "-" + Upper(efivarName.substr(0, kGuidLength));
}

struct Listed {
  std::string Name;
  std::string Guid;
};

struct Phase {
  const char* What;
  std::vector<std::string> MountArgs;
  std::vector<std::string> BatchBefore;  // what brings nvramctl's boot to the same phase
};

TEST_F(EfivarOnMountTest, ListsAndPrintsExactlyWhatTheDriverServesInEachPhase) {
  // Beside the build-time defaults: a value of the bytes a text read would
  // mangle, and a variable only the boot phase sees. (efivar takes no name of
  // one character.)
  const std::string binary("\x00\x0a\xff\x7f\x00\x0d\x0a", 7);
  BatchOnFlash({"set Blob " + std::string(kTestGuid) + " --attrs NV,BS,RT --data " + Hex(binary),
                "set BootOnly " + std::string(kTestGuid) + " --attrs NV,BS --data 0102"});

  const Phase phases[] = {
      {"after exit-boot-services", {}, {"exit-boot-services"}},
      {"in the boot phase", {"--keep-boot-phase"}, {}},
  };
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.What);
    std::vector<std::string> lines = phase.BatchBefore;
    lines.push_back("list");
    const Json listed = BatchOnFlash(lines).back();
    ASSERT_EQ(listed["status"], "EFI_SUCCESS");
    std::vector<Listed> variables;
    lines = phase.BatchBefore;
    for (const Json& variable : listed["variables"]) {
      variables.push_back({variable["name"], variable["guid"]});
      lines.push_back("get " + variables.back().Name + " " + variables.back().Guid);
    }
    const std::vector<Json> values = BatchOnFlash(lines);
    std::vector<std::string> expected;
    for (const Listed& variable : variables) expected.push_back(variable.Name + "-" + variable.Guid);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), "BootOnly-" + std::string(kTestGuid)),
              phase.MountArgs.empty() ? 0 : 1);

    ASSERT_TRUE(Mount({}, phase.MountArgs));
    const ToolRun list = RunOnMount("efivar", {"-l"});
    EXPECT_EQ(list.ExitCode, 0) << list.Err;
    std::vector<std::string> got;
    for (const std::string& line : Lines(list.Out)) got.push_back(NvramctlName(line));
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);

    for (std::size_t i = 0; i < variables.size(); ++i) {
      const Json& value = values[phase.BatchBefore.size() + i];
      const std::string efivarName = variables[i].Guid + "-" + variables[i].Name;
      const ToolRun printed = RunOnMount("efivar", {"-p", "-n", efivarName});
      EXPECT_EQ(printed.ExitCode, 0) << efivarName << ": " << printed.Err;
      EXPECT_EQ(Hex(EfivarValue(printed.Out)), value["data"]) << efivarName;
    }
    ASSERT_EQ(Unmount(), 0) << MountErrors();
  }
}

}  // namespace
}  // namespace nvramctl_test
