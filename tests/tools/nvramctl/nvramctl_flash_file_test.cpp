// nvramctl on flash files as the user finds them: two regions read offline,
// files that hold no valid store or a store programmed from outside, files
// that cannot be written, and writes that delete.
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>

#include "booted_tool_fixture.h"
#include "stored_variables_flash.h"

namespace nvramctl_test {
namespace {

using Json = nlohmann::json;

// Size of one region, 256 KiB; in a file of two regions the second therefore starts at 0x40000.
constexpr std::size_t kRegion = 0x40000;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The fixed seed gives the same bytes in every run, so a failure on random contents can be
// repeated.
std::string RandomBytes(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class FlashFileTest : public BootedToolTest {
 protected:
  // A flash file of two regions whose first holds Foo = 01 02.
  void MakeFlashWithFoo() {
    RunOk({"set", "Foo", kTestGuid, "--attrs", "NV,BS,RT", "--data", "0102"});
  }
};

// Offset and Label are what the tool must report for the region it picked: the offset in JSON, the
// label on stderr.
struct OfflineCase {
  const char* What;
  bool MoveToSecond;  // the store in the second region, the first erased
  std::size_t Offset;
  const char* Label;
};

// Here the image is an argument of the command instead of the flash file the tool boots from. All
// three reading commands have to settle on the region that holds the store, wherever it lies.
TEST_F(FlashFileTest, ATwoRegionFileIsReadOfflineInTheRegionLoadTakes) {
  MakeFlashWithFoo();
  const std::string original = ReadFile(FlashFile());
  const OfflineCase cases[] = {
      {"store in the first region", false, 0, "the first region (at 0x0)"},
      {"store in the second region", true, kRegion, "the second region (at 0x40000)"},
  };
  for (const OfflineCase& c : cases) {
    std::string bytes = original;
    if (c.MoveToSecond) {
      // Erased flash reads as 0xFF. The first region, store included, moves behind an erased one,
      // so the file keeps its size of two regions and only the place of the store changes.
      bytes = std::string(kRegion, '\xFF') + original.substr(0, kRegion);
    }
    WriteFile(Dir() / "r.fd", bytes);
    const std::string image = (Dir() / "r.fd").string();

    const ToolRun list = Run({"list", image});
    EXPECT_EQ(list.ExitCode, 0) << c.What << ": " << list.Err;
    EXPECT_TRUE(Contains(list.Out, std::string("Foo-") + kTestGuid)) << c.What << list.Out;
    // Erased bytes taken for a variable header would be listed with a GUID of all F digits, which
    // this rules out.
    EXPECT_FALSE(Contains(list.Out, "FFFFFFFF-")) << c.What << list.Out;
    // The note naming the region goes to stderr as a single line, which keeps stdout usable for
    // the listing itself.
    EXPECT_EQ(Lines(list.Err).size(), 1u) << list.Err;
    EXPECT_TRUE(Contains(list.Err, c.Label)) << c.What << ": " << list.Err;

    const ToolRun raw = Run({"get", "--raw", image, "Foo", kTestGuid});
    EXPECT_EQ(raw.ExitCode, 0) << c.What << ": " << raw.Err;
    // The raw form is exactly the two stored bytes, with no newline added.
    EXPECT_EQ(raw.Out, "\x01\x02") << c.What;
    const Json got = Json::parse(Run({"get", "--json", image, "Foo", kTestGuid}).Out);
    EXPECT_EQ(got["region"]["offset"], c.Offset) << c.What;
    EXPECT_EQ(got["region"]["regions"], 2) << c.What;

    const Json dump = Json::parse(Run({"dump", "--json", image}).Out);
    EXPECT_EQ(dump["region_offset"], c.Offset) << c.What;
    ASSERT_EQ(dump["regions"].size(), 2u) << c.What;
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(dump["regions"][i]["offset"], i * kRegion) << c.What;
      // Exactly one region may be marked as loaded. For the second case, i = 1 gives 0x40000,
      // which equals Offset, while i = 0 gives 0 and must be false.
      EXPECT_EQ(dump["regions"][i]["loaded"], i * kRegion == c.Offset) << c.What;
    }
    // Dividing by the region size turns the offset into an index: 0x40000 / 0x40000 = 1.
    EXPECT_EQ(dump["regions"][c.Offset / kRegion]["state"]["meaning"], "in use") << c.What;
  }
  // A file of two regions that holds no store is refused in one line.
  WriteFile(Dir() / "r.fd", std::string(kRegion, '\xFF') + RandomBytes(kRegion));
  for (const char* command : {"list", "dump"}) {
    const ToolRun refused = Run({command, (Dir() / "r.fd").string()});
    EXPECT_EQ(refused.ExitCode, 1) << command;
    EXPECT_EQ(refused.Out, "") << command;
    EXPECT_EQ(Lines(refused.Err).size(), 1u) << command << ": " << refused.Err;
  }
}

// Layout holds the options put in front of every command of the case, and Said is a fragment of
// the expected warning.
struct DamageCase {
  const char* What;
  std::vector<std::string> Layout;
  // A plain function pointer accepts only lambdas without captures, so the position of the State
  // byte, known only once the file exists, is passed in as an argument.
  std::string (*Damage)(const std::string& flash, std::size_t stateAt);
  const char* Said;
};

// Each case creates a valid flash file, damages it from outside and boots on it twice, once for
// the warning on stderr and once for the same warning in JSON. The command itself must still
// succeed.
TEST_F(FlashFileTest, WhatLoadFoundInAFlashFileIsReportedOnStderrAndInJson) {
  const DamageCase cases[] = {
      {"random bytes", {},
       [](const std::string& flash, std::size_t) { return RandomBytes(flash.size()); },
       "neither region held a valid store"},
      {"single region cut inside an erase", {"--single-region"},
       [](const std::string& flash, std::size_t) {
         // The first 0x1000 bytes are erased while the rest keeps its old contents, so the headers
         // at the start of the region are gone although later data is intact.
         return std::string(0x1000, '\xFF') + flash.substr(0x1000);
       },
       "the region held no valid store"},
      {"region programmed from outside", {},
       [](const std::string& flash, std::size_t stateAt) {
         std::string changed = flash;
         // Erased bits are 1, so State is stored inverted: 0xF8 is 1111 1000, and its complement
         // 0000 0111 is 0x07.
         changed[stateAt] = '\xF8';  // logical 0x07: valid, not committed here
         return changed;
       },
       "took it over"},
  };
  for (const DamageCase& c : cases) {
    // Without this a case would inherit the damaged file of the previous one, possibly with a
    // different number of regions.
    std::filesystem::remove(FlashFile());
    std::vector<std::string> set = c.Layout;
    for (const char* arg : {"set", "Foo", kTestGuid, "--attrs", "NV,BS,RT", "--data", "0102"})
      set.push_back(arg);
    RunOk(set);
    std::vector<std::string> dump = c.Layout;
    dump.insert(dump.end(), {"dump", "--json"});
    // State is byte 23 of the file header that follows the volume header. A volume header of 72
    // bytes puts it at offset 95 of the first region.
    const std::size_t stateAt =
        Json::parse(RunOk(dump))["volume"]["header_size"].get<std::size_t>() + 23;
    const std::string damaged = c.Damage(ReadFile(FlashFile()), stateAt);
    WriteFile(FlashFile(), damaged);

    std::vector<std::string> list = c.Layout;
    list.push_back("list");
    const ToolRun run = Run(list);
    EXPECT_EQ(run.ExitCode, 0) << c.What << ": " << run.Err;
    EXPECT_TRUE(Contains(run.Err, "warning:")) << c.What << ": " << run.Err;
    EXPECT_TRUE(Contains(run.Err, c.Said)) << c.What << ": " << run.Err;

    // The run above booted on this file and may have rewritten it, so the damage is laid down
    // again for the JSON run to find.
    WriteFile(FlashFile(), damaged);
    list.push_back("--json");
    const Json json = Json::parse(Run(list).Out);
    // Fatal, because indexing a const JSON object with a key it lacks is undefined behaviour.
    ASSERT_TRUE(json.contains("load_warnings")) << c.What << json.dump();
    EXPECT_TRUE(Contains(json["load_warnings"][0].get<std::string>(), c.Said)) << c.What;
  }
  // A file this run creates has nothing to lose: no warning.
  std::filesystem::remove(FlashFile());
  RunOk({"list"});
}

// A store behind an extended volume header of 0x80 bytes at 0x78: its file
// header ends past the first 256 bytes. Read offline and booted, in one
// region and in the first of two, it holds what was laid down, and a write
// keeps it and its header.
TEST_F(FlashFileTest, AStoreBehindALargeExtendedHeaderIsReadAndKept) {
  struct Case {
    const char* What;
    std::vector<std::string> Layout;
    std::size_t FileSize;
  };
  const Case cases[] = {{"one region", {"--single-region"}, kRegion},
                        {"two regions", {}, 2 * kRegion}};
  const nvimage::Bytes keep = {0x11, 0x22, 0x33, 0x44};
  nvimage::Bytes volume =
      VolumeHolding({{u"Keep", MakeGuid(kTestGuid), true, false, 0, keep}}, {0x78, 0x80});
  volume.resize(2 * kRegion, 0xFF);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string file = (Dir() / "ext.fd").string();
    WriteFile(file, std::string(volume.begin(), volume.begin() + c.FileSize));
    const ToolRun dump = Run({"dump", "--json", file});
    ASSERT_EQ(dump.ExitCode, 0) << dump.Err;
    EXPECT_EQ(Json::parse(dump.Out)["volume"]["header_size"], 0xF8);
    EXPECT_EQ(Run({"get", "--raw", file, "Keep", kTestGuid}).Out, "\x11\x22\x33\x44") << "offline";

    auto booted = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {"--flash", file});
      args.insert(args.begin() + 2, c.Layout.begin(), c.Layout.end());
      return Run(args);
    };
    const ToolRun get = booted({"get", "--raw", "Keep", kTestGuid});
    EXPECT_EQ(get.ExitCode, 0) << get.Err;
    EXPECT_EQ(get.Err, "") << "no store was lost";
    EXPECT_EQ(get.Out, "\x11\x22\x33\x44") << "booted";
    EXPECT_EQ(booted({"set", "More", kTestGuid, "--attrs", "NV,BS,RT", "--data", "55"}).ExitCode, 0);
    EXPECT_EQ(booted({"get", "--raw", "Keep", kTestGuid}).Out, "\x11\x22\x33\x44");
    EXPECT_EQ(booted({"get", "--raw", "More", kTestGuid}).Out, "\x55");
    EXPECT_EQ(ReadFile(file).substr(0, 0xF8), std::string(volume.begin(), volume.begin() + 0xF8))
        << "the header is kept";
  }
}

// Two kinds of unwritable file are tried: one in a directory that does not exist and, unless the
// test runs as root, an existing read-only one. A write that could not be kept must not be
// answered as if it had succeeded.
TEST_F(FlashFileTest, AFlashFileThatCannotBeWrittenIsRefusedBeforeTheBoot) {
  std::vector<std::string> files = {(Dir() / "no" / "such" / "x.fd").string()};
  if (geteuid() != 0) {  // root writes a read-only file all the same
    MakeFlashWithFoo();
    // The file has to be created first, since this call replaces its whole mode and leaves nothing
    // but read access for the owner.
    std::filesystem::permissions(FlashFile(), std::filesystem::perms::owner_read);
    files.push_back(FlashFile().string());
  }
  for (const std::string& file : files) {
    const ToolRun run =
        Run({"--flash", file, "--json", "set", "A", kTestGuid, "--attrs", "NV,BS,RT", "--data",
             "01"});
    EXPECT_EQ(run.ExitCode, 1) << file;
    // The run asks for JSON, so a result document would appear here if the write had been carried
    // out in memory.
    EXPECT_EQ(run.Out, "") << file << ": no answer for a write that is not kept";
    EXPECT_EQ(Lines(run.Err).size(), 1u) << run.Err;
    EXPECT_TRUE(Contains(run.Err, file + ": cannot write the flash file: ")) << run.Err;
  }
  // The refusal must not leave the missing parent directories behind as a side effect.
  EXPECT_FALSE(std::filesystem::exists(Dir() / "no"));
}

// Both cases go through commands that normally store data, but the driver treats them as deletes:
// one has an empty value, the other has attributes without boot-services access, although it
// carries the byte 02.
TEST_F(FlashFileTest, AWriteTheDriverTakesAsADeleteSaysItDeleted) {
  struct DeleteCase {
    const char* What;
    std::vector<std::string> Args;
  };
  const DeleteCase cases[] = {
      {"set with no value", {"set", "A", kTestGuid, "--attrs", "NV,BS,RT", "--data", ""}},
      {"append without boot-services access",
       {"append", "A", kTestGuid, "--attrs", "NV", "--data", "02"}},
  };
  for (const DeleteCase& c : cases) {
    RunOk({"set", "A", kTestGuid, "--attrs", "NV,BS,RT", "--data", "01"});
    const std::string text = RunOk(c.Args);
    EXPECT_TRUE(Contains(text, "deleted")) << c.What << ": " << text;
    // Asking for the variable again shows that it is really gone, not merely reported as deleted.
    EXPECT_EQ(Run({"get", "A", kTestGuid}).ExitCode, 1) << c.What;

    // The text run has already removed the variable, so it must exist again before the JSON run
    // can delete it.
    RunOk({"set", "A", kTestGuid, "--attrs", "NV,BS,RT", "--data", "01"});
    std::vector<std::string> json = c.Args;
    json.push_back("--json");
    EXPECT_EQ(Json::parse(RunOk(json))["deleted"], true) << c.What;
  }
  // The counter-check: an ordinary write reports false in the same field instead of leaving it
  // out.
  const Json kept =
      Json::parse(RunOk({"set", "--json", "A", kTestGuid, "--attrs", "NV,BS,RT", "--data", "01"}));
  EXPECT_EQ(kept["deleted"], false);
}

}  // namespace
}  // namespace nvramctl_test
