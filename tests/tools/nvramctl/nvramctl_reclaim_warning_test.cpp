// nvramctl says when a command's reclaim dropped variables to make room: on
// standard error and in the JSON document, how many and which.
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>

#include "booted_tool_fixture.h"

namespace nvramctl_test {
namespace {

using Json = nlohmann::json;

class ReclaimWarningTest : public BootedToolTest {
 protected:
  void SetUp() override {
    BootedToolTest::SetUp();
    std::ofstream(Dir() / "k.bin", std::ios::binary) << std::string(1100, 'k');
    std::ofstream(Dir() / "s.bin", std::ios::binary) << std::string(600, 's');
  }

  // Small store filled with Keep00..Keep40 of 1100 bytes as far as they fit;
  // the names that fitted.
  std::set<std::string> FillWithKeep() const {
    std::string script;
    for (int i = 0; i <= 40; ++i) {
      const std::string name = "Keep" + std::to_string(i / 10) + std::to_string(i % 10);
      script += "set " + name + " " + kTestGuid + " --attrs NV,BS,RT --file k.bin\n";
    }
    const ToolRun run = Run({"--json", "--region-size", "0x8000", "batch"}, script);
    std::set<std::string> stored;
    for (const std::string& line : Lines(run.Out)) {
      const Json doc = Json::parse(line);
      if (doc["status"] == "EFI_SUCCESS") stored.insert(doc["name"].get<std::string>());
      EXPECT_FALSE(doc.contains("reclaim_dropped")) << "filling drops nothing: " << line;
    }
    return stored;
  }

  ToolRun SetSmall(bool json) const {
    std::vector<std::string> args = {"--region-size", "0x8000", "set", "Small", kTestGuid,
                                     "--attrs", "NV,BS,RT", "--file", "s.bin"};
    if (json) args.insert(args.begin(), "--json");
    return Run(args);
  }
};

TEST_F(ReclaimWarningTest, AWriteWhoseReclaimDropsVariablesWarnsOnStandardError) {
  const std::set<std::string> stored = FillWithKeep();
  ASSERT_GT(stored.size(), 10u);
  const ToolRun run = SetSmall(false);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  const std::vector<std::string> err = Lines(run.Err);
  ASSERT_EQ(err.size(), 1u) << run.Err;
  EXPECT_EQ(err[0].rfind("nvramctl: warning: ", 0), 0u) << err[0];
  EXPECT_NE(err[0].find("dropped " + std::to_string(stored.size()) + " variable"),
            std::string::npos)
      << err[0];
  for (const std::string& name : stored) {
    EXPECT_NE(err[0].find(name + "-" + kTestGuid), std::string::npos) << name << ": " << err[0];
  }
  EXPECT_EQ(err[0].find("Small-"), std::string::npos) << "the written variable is not dropped";
}

TEST_F(ReclaimWarningTest, TheJsonDocumentNamesTheDroppedVariables) {
  const std::set<std::string> stored = FillWithKeep();
  const ToolRun run = SetSmall(true);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Lines(run.Err).size(), 1u) << "the warning is on standard error too: " << run.Err;
  const Json doc = Json::parse(run.Out);
  EXPECT_EQ(doc["status"], "EFI_SUCCESS");
  ASSERT_TRUE(doc.contains("reclaim_dropped")) << run.Out;
  const Json& dropped = doc["reclaim_dropped"];
  EXPECT_EQ(dropped["count"], stored.size());
  std::set<std::string> named;
  for (const Json& variable : dropped["variables"]) {
    EXPECT_EQ(variable["guid"], kTestGuid);
    named.insert(variable["name"].get<std::string>());
  }
  EXPECT_EQ(named, stored);
  EXPECT_NE(dropped["warning"].get<std::string>().find(std::to_string(stored.size())),
            std::string::npos);
}

TEST_F(ReclaimWarningTest, AReclaimThatKeepsEveryVariableSaysNothing) {
  const std::set<std::string> stored = FillWithKeep();
  // Room from a deleted variable: the first pass keeps all the others.
  RunOk({"--region-size", "0x8000", "delete", *stored.begin(), kTestGuid});
  const ToolRun run = SetSmall(true);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  EXPECT_FALSE(Json::parse(run.Out).contains("reclaim_dropped")) << run.Out;
  const std::string list = RunOk({"--region-size", "0x8000", "list"});
  for (auto name = std::next(stored.begin()); name != stored.end(); ++name) {
    EXPECT_NE(list.find(*name + "-"), std::string::npos) << *name;
  }
}

}  // namespace
}  // namespace nvramctl_test
