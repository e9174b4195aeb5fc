// nvramctl dump follows a chain as the driver does: a link into another
// variable's record ends it, and the dump says where the link pointed.
#include <fstream>
#include <nlohmann/json.hpp>

#include "booted_tool_fixture.h"
#include "host/image_builder/nvram_image_builder.h"

namespace nvramctl_test {
namespace {

using Json = nlohmann::json;

constexpr EFI_GUID kGuid = MakeGuid("6F1B4F52-2A0C-4F0E-9B7A-3C5D8E9F0A11");

class DumpChainTest : public BootedToolTest {};

TEST_F(DumpChainTest, ALinkIntoAnotherVariablesRecordEndsTheChain) {
  // "Chain": head, update A, and A's link to the head record of "Other";
  // "Torn": a link into the erased space after the records.
  nvimage::StoreImageBuilder b(512);
  b.Guid(0, kGuid);
  const std::size_t head = b.HeadRecord(nvimage::kValid | nvimage::kAsciiName, 0, u"Chain", {1});
  const std::size_t a = b.UpdateRecord(nvimage::kValid, {2, 2});
  const std::size_t other = b.HeadRecord(nvimage::kValid | nvimage::kAsciiName, 0, u"Other", {3});
  const std::size_t torn = b.HeadRecord(nvimage::kValid | nvimage::kAsciiName, 0, u"Torn", {4});
  b.Link(head, a).Link(a, other).Link(torn, b.Cursor() + 0x20);
  const std::string path = (Dir() / "store.bin").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.Image().data()),
             static_cast<std::streamsize>(b.Image().size()));

  const ToolRun json = RunNvramctl({"dump", "--json", "--store-only", path});
  ASSERT_EQ(json.ExitCode, 0) << json.Err;
  const Json chains = Json::parse(json.Out)["stores"][0]["chains"];
  ASSERT_EQ(chains.size(), 3u);
  EXPECT_EQ(chains[0]["records"], Json({head, a}));
  EXPECT_EQ(chains[0]["current"], a);
  EXPECT_EQ(chains[0]["dead_link"], other);
  EXPECT_TRUE(chains[0]["dead_link_to_other_variable"]);
  EXPECT_EQ(chains[1]["records"], Json({other}));
  EXPECT_TRUE(chains[1]["dead_link"].is_null());
  EXPECT_EQ(chains[2]["dead_link"], b.Cursor() + 0x20);
  EXPECT_FALSE(chains[2]["dead_link_to_other_variable"]);

  const ToolRun text = RunNvramctl({"dump", "--store-only", path});
  ASSERT_EQ(text.ExitCode, 0) << text.Err;
  EXPECT_NE(text.Out.find("(another variable's record)"), std::string::npos) << text.Out;
  EXPECT_NE(text.Out.find("(no valid record)"), std::string::npos) << text.Out;
}

}  // namespace
}  // namespace nvramctl_test
