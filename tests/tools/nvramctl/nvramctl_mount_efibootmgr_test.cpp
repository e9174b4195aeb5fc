// efibootmgr run against `nvramctl mount`: it reads the boot entries nvramctl
// made, and each of its changes reaches the flash file as exactly that change,
// read back by nvramctl in a new boot.
#include <map>
#include <optional>

#include "device_path_bytes.h"
#include "linux_tools_fixture.h"

namespace nvramctl_test {
namespace {

using nvexample::Bytes;
using nvexample::Concat;

constexpr std::uint32_t kActive = nvexample::LOAD_OPTION_ACTIVE;
// NV (1), BS (2) and RT (4), the attributes the entries are first written with and must still have
// after each change.
constexpr std::uint32_t kNvBsRtAttributes = 0x7;

// Only the attributes vary, so the entry expected after -a or -A is this same option built with
// the other value, and a change to its description or path would show.
Bytes DiskOption(std::uint32_t attributes) {
  // The nodes go from the root bridge down to the file on the partition, and the end node closes
  // the path.
  const Bytes path = Concat(
      {nvexample::AcpiNode(nvexample::PnpId(0x0A03), 0), nvexample::PciNode(0x17, 0),
       nvexample::SataNode(0, 0xFFFF, 0),
       nvexample::HardDriveGptNode(1, 2048, 204800, MakeGuid("5B1E3A2C-7D4F-4E6A-9C8B-1A2B3C4D5E6F")),
       nvexample::FilePathNode(u"\\EFI\\BOOT\\BOOTX64.EFI"), nvexample::EndEntireNode()});
  return nvexample::LoadOption(attributes, u"Disk", path);
}

Bytes NetworkOption(std::uint32_t attributes) {
  const Bytes path =
      Concat({nvexample::AcpiNode(nvexample::PnpId(0x0A03), 0), nvexample::PciNode(0x1C, 0),
              nvexample::MacNode({0x02, 0x00, 0x00, 0x00, 0x00, 0x01}), nvexample::Ipv4Node(),
              nvexample::EndEntireNode()});
  return nvexample::LoadOption(attributes, u"Network", path);
}

// A path of a file alone, without the hardware nodes in front that the disk entry has.
Bytes ShellOption(std::uint32_t attributes) {
  const Bytes path =
      Concat({nvexample::FilePathNode(u"\\EFI\\Tools\\Shell.efi"), nvexample::EndEntireNode()});
  return nvexample::LoadOption(attributes, u"Shell", path);
}

// Two bytes a number, low byte first: {1, 2, 3} gives 01 00 02 00 03 00. Order matters, as
// BootOrder is such a list; BootNext and Timeout hold a single number.
Bytes Numbers(std::initializer_list<std::uint16_t> numbers) {
  Bytes bytes;
  for (const std::uint16_t number : numbers) nvexample::PutLe(bytes, number, 2);
  return bytes;
}

// Every variable efibootmgr may touch, by name: its value in hex, or nullopt
// when it must be absent.
using BootState = std::map<std::string, std::optional<std::string>>;

struct Step {
  std::vector<std::string> Arguments;
  // A variable not named here must stay as it was; nullopt says that the step removes it.
  BootState Changes;  // over the state before the step
};

class EfibootmgrOnMountTest : public LinuxToolsTest {
 protected:
  void SetUp() override {
    LinuxToolsTest::SetUp();
    // A skip in the base SetUp returns from that function only, so it has to be looked for here
    // before going on.
    if (IsSkipped()) return;
    RequirePrograms({"efibootmgr"});
  }

  // Reads every variable of `expected` in a new boot and holds it against it:
  // present ones with NV, BS and RT.
  void ExpectOnFlash(const BootState& expected) const {
    std::vector<std::string> lines;
    // One line for each variable, absent ones included. The map is walked in the same name order
    // here and below, so answers and expectations pair up by position.
    for (const auto& [name, value] : expected) lines.push_back("get " + name + " " + kGlobalGuidText);
    const std::vector<Json> got = BatchOnFlash(lines);
    // Fatal, because the loop below advances through both without looking for the end of the
    // answers.
    ASSERT_EQ(got.size(), expected.size());
    auto document = got.begin();
    for (const auto& [name, value] : expected) {
      if (value.has_value()) {
        EXPECT_EQ((*document)["status"], "EFI_SUCCESS") << name;
        EXPECT_EQ((*document)["data"], *value) << name;
        EXPECT_EQ((*document)["attributes"], kNvBsRtAttributes) << name;
      } else {
        EXPECT_EQ((*document)["status"], "EFI_NOT_FOUND") << name;
      }
      ++document;
    }
  }
};

TEST_F(EfibootmgrOnMountTest, ReadsTheEntriesAndEachChangeReachesFlashAsThatChangeAlone) {
  // The starting point has one inactive entry, for -a to switch on, and no BootNext, for -n to
  // create.
  BootState state = {
      {"Boot0001", Hex(DiskOption(kActive))},    {"Boot0002", Hex(NetworkOption(kActive))},
      {"Boot0003", Hex(ShellOption(0))},         {"BootOrder", Hex(Numbers({1, 2, 3}))},
      {"BootNext", std::nullopt},                {"Timeout", Hex(Numbers({3}))},
  };
  std::vector<std::string> lines;
  for (const auto& [name, value] : state) {
    // Absent variables are not written; BootNext only gets its value from a later step.
    if (value.has_value()) {
      lines.push_back("set " + name + " " + kGlobalGuidText + " --attrs NV,BS,RT --data " + *value);
    }
  }
  for (const Json& document : BatchOnFlash(lines)) ASSERT_EQ(document["status"], "EFI_SUCCESS");

  ASSERT_TRUE(Mount());
  const ToolRun shown = RunOnMount("efibootmgr", {});
  EXPECT_EQ(shown.ExitCode, 0) << shown.Err;
  // The star marks an active entry, so the shell entry, made without that attribute, shows a blank
  // in its place.
  EXPECT_EQ(Lines(shown.Out),
            (std::vector<std::string>{"Timeout: 3 seconds", "BootOrder: 0001,0002,0003",
                                      "Boot0001* Disk", "Boot0002* Network", "Boot0003  Shell"}));
  ASSERT_EQ(Unmount(), 0) << MountErrors();

  // The steps build on each other and cannot be reordered freely: deleting 0002 leaves 3, 1 only
  // because -o has set 3, 2, 1 before, and -N removes what -n has made.
  const Step steps[] = {
      {{"-t", "7"}, {{"Timeout", Hex(Numbers({7}))}}},
      {{"-o", "0003,0002,0001"}, {{"BootOrder", Hex(Numbers({3, 2, 1}))}}},
      {{"-n", "0002"}, {{"BootNext", Hex(Numbers({2}))}}},
      {{"-b", "0001", "-A"}, {{"Boot0001", Hex(DiskOption(0))}}},
      {{"-b", "0003", "-a"}, {{"Boot0003", Hex(ShellOption(kActive))}}},
      // A deleted entry leaves the boot order as well.
      {{"-b", "0002", "-B"}, {{"Boot0002", std::nullopt}, {"BootOrder", Hex(Numbers({3, 1}))}}},
      {{"-N"}, {{"BootNext", std::nullopt}}},
  };
  for (const Step& step : steps) {
    std::string command = "efibootmgr";
    for (const std::string& argument : step.Arguments) command += " " + argument;
    SCOPED_TRACE(command);
    // Each step gets a mount of its own, and the flash file is read only after the unmount, in
    // another boot.
    ASSERT_TRUE(Mount());
    const ToolRun run = RunOnMount("efibootmgr", step.Arguments);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    ASSERT_EQ(Unmount(), 0) << MountErrors();
    // The changes go into the running state and all of it is compared, so a step that touched
    // another of these variables would fail as well.
    for (const auto& [name, value] : step.Changes) state[name] = value;
    ExpectOnFlash(state);
  }
}

// A fresh flash holds Timeout only in its defaults store, where no delete
// reaches it: both ways of deleting it fail, and it stays 5.
TEST_F(EfibootmgrOnMountTest, DeletingATimeoutHeldOnlyInTheDefaultsFails) {
  const std::string file = File(std::string("Timeout-") + kGlobalGuidFile);
  ASSERT_TRUE(Mount());
  const ToolRun removed = RunProgram("rm", {file});
  EXPECT_NE(removed.ExitCode, 0) << "rm deleted nothing";
  const ToolRun deleted = RunOnMount("efibootmgr", {"-T"});
  EXPECT_NE(deleted.ExitCode, 0) << "efibootmgr -T deleted nothing: " << deleted.Out;
  EXPECT_EQ(ReadWholeFile(file), kNvBsRt + std::string("\x05\x00", 2));
  ASSERT_EQ(Unmount(), 0) << MountErrors();
  ExpectOnFlash({{"Timeout", Hex(Numbers({5}))}});
}

}  // namespace
}  // namespace nvramctl_test
