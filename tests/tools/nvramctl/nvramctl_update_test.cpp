// nvramctl carry-over and move-store: a firmware update's new NVRAM image,
// built from the defaults generator's images, keeps after carry-over --apply
// and a reboot the boot options, the enrolled keys with the secure boot state,
// and every essential variable, while what the new image holds wins; a store
// moved to a second NVRAM area of the flash file; refusals that name the
// status, exit 1 and change nothing.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "booted_tool_fixture.h"
#include "host/firmware/build_time_defaults.h"
#include "host/flash/nor_flash.h"
#include "signature_list_builder.h"
#include "store/nvram_guids.h"
#include "stored_variables_flash.h"
#include "uefi/guids.h"

namespace nvramctl_test {
namespace {

using Json = nlohmann::json;
using nvimage::Bytes;

constexpr EFI_GUID kOwner = MakeGuid("11111111-2222-3333-4444-555555555555");
constexpr EFI_GUID kTestVendor = MakeGuid("6F1B4F52-2A0C-4F0E-9B7A-3C5D8E9F0A11");
constexpr char kGlobal[] = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C";
constexpr char kDefaults[] = "4599D26F-1A11-49B8-B91F-858745CFF824";
constexpr std::size_t kRegion = 0x40000;

Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

StoredVariable Key(const std::u16string& name, const EFI_GUID& guid, Bytes lists) {
  return {name, guid, true, true, 1700000000, std::move(lists)};
}

Bytes LoadOption(char letter) {
  return {0x01, 0x00, 0x00, 0x00, 0x04, 0x00, static_cast<std::uint8_t>(letter), 0x00, 0x00, 0x00,
          0x7F, 0xFF, 0x04, 0x00};
}

// The machine before the update: enrolled keys, two boot options, a console,
// and a setting that is not essential.
std::vector<StoredVariable> BootedStore() {
  return {
      Key(u"PK", EFI_GLOBAL_VARIABLE, nvramctl::X509SignatureList(kOwner, nvimage::Filler(760, 1))),
      Key(u"KEK", EFI_GLOBAL_VARIABLE, nvramctl::X509SignatureList(kOwner, nvimage::Filler(760, 2))),
      Key(u"db", EFI_IMAGE_SECURITY_DATABASE_GUID,
          nvramctl::X509SignatureList(kOwner, nvimage::Filler(760, 3))),
      {u"BootOrder", EFI_GLOBAL_VARIABLE, true, false, 0, {0x01, 0x00, 0x00, 0x00}},
      {u"Boot0001", EFI_GLOBAL_VARIABLE, true, false, 0, LoadOption('A')},
      {u"Boot0000", EFI_GLOBAL_VARIABLE, true, false, 0, LoadOption('B')},
      {u"ConOut", EFI_GLOBAL_VARIABLE, true, false, 0, {1, 2, 3, 4}},
      {u"ConIn", EFI_GLOBAL_VARIABLE, true, false, 0, {5, 6}},
      {u"Plain", kTestVendor, true, false, 0, {7}},
  };
}

class UpdateToolTest : public BootedToolTest {
 protected:
  // The raw value of a variable of the defaults generator's image.
  Bytes BuiltDefaults(const char* name) {
    const std::filesystem::path built = Dir() / "defaults.bin";
    const std::span<const std::uint8_t> image = host::BuildTimeDefaultsImage();
    WriteBytes(built, Bytes(image.begin(), image.end()));
    const std::string value = RunOk({"get", "--store-only", built.string(), name, kDefaults, "--raw"});
    return Bytes(value.begin(), value.end());
  }

  // The update's NVRAM image: the generator's defaults images, no boot
  // options, no keys, and a console of its own.
  std::filesystem::path WriteNewImage() {
    const std::filesystem::path path = Dir() / "new.fd";
    WriteBytes(path, VolumeHolding({
                         {u"StdDefaults", DefaultsVariableGuid, false, false, 0, BuiltDefaults("StdDefaults")},
                         {u"MfgDefaults", DefaultsVariableGuid, false, false, 0, BuiltDefaults("MfgDefaults")},
                         {u"ConOut", EFI_GLOBAL_VARIABLE, true, false, 0, {9, 9}},
                     }));
    return path;
  }

  std::string Value(const std::string& name, const char* guid) {
    const ToolRun run = Run({"get", name, guid, "--raw"});
    return run.ExitCode == 0 ? run.Out : "<" + run.Err + ">";
  }
};

TEST_F(UpdateToolTest, CarryOverApplyKeepsBootOptionsKeysAndEssentialsAcrossTheUpdate) {
  WriteFlashHolding(FlashFile(), BootedStore());
  const std::string secureBoot = RunOk({"--json", "secure-boot"});
  ASSERT_NE(secureBoot.find("\"PK\""), std::string::npos) << secureBoot;
  std::map<std::string, std::string> essentials;
  for (const char* name : {"BootOrder", "Boot0001", "Boot0000", "ConIn", "PK", "KEK"}) {
    essentials[name] = Value(name, kGlobal);
    ASSERT_NE(essentials[name].front(), '<') << name << " is stored before the update";
  }
  const std::string db = Value("db", "D719B2CB-3D3A-4596-A3BC-DAD00E67656F");
  const std::filesystem::path image = WriteNewImage();
  const std::filesystem::path carried = Dir() / "carried.fd";

  const std::string out = RunOk({"carry-over", image.string(), "--apply", "-o", carried.string()});
  EXPECT_NE(out.find("carry-over: EFI_SUCCESS"), std::string::npos) << out;

  // Each run below is a boot of its own on the rewritten flash.
  for (const auto& [name, value] : essentials) EXPECT_EQ(Value(name, kGlobal), value) << name;
  EXPECT_EQ(Value("db", "D719B2CB-3D3A-4596-A3BC-DAD00E67656F"), db);
  EXPECT_EQ(RunOk({"--json", "secure-boot"}), secureBoot);
  EXPECT_EQ(Value("ConOut", kGlobal), std::string("\x09\x09", 2)) << "the new image's own wins";
  const Bytes standard = BuiltDefaults("StdDefaults");
  EXPECT_EQ(Value("StdDefaults", kDefaults), std::string(standard.begin(), standard.end()));
  EXPECT_EQ(Run({"get", "Plain", kTestGuid}).ExitCode, 1) << "not essential: gone";

  // -o holds the carried-over image, readable without booting.
  const std::string listed = RunOk({"list", carried.string()});
  for (const char* name : {"BootOrder", "Boot0001", "PK", "KEK", "db", "StdDefaults"}) {
    EXPECT_NE(listed.find(name), std::string::npos) << name;
  }
}

TEST_F(UpdateToolTest, CarryOverWithoutApplyChangesOnlyTheOutputImage) {
  WriteFlashHolding(FlashFile(), BootedStore());
  const Bytes flash = ReadBytes(FlashFile());
  const std::filesystem::path image = WriteNewImage();
  const Bytes given = ReadBytes(image);
  RunOk({"carry-over", image.string(), "-o", (Dir() / "carried.fd").string()});
  EXPECT_EQ(ReadBytes(FlashFile()), flash);
  EXPECT_EQ(ReadBytes(image), given) << "the input file is read only";
  EXPECT_NE(RunOk({"list", (Dir() / "carried.fd").string()}).find("BootOrder"), std::string::npos);
}

TEST_F(UpdateToolTest, RefusalsNameTheStatusExitOneAndChangeNothing) {
  WriteFlashHolding(FlashFile(), BootedStore());
  const std::filesystem::path image = WriteNewImage();
  Bytes bytes = ReadBytes(image);
  struct Case {
    const char* What;
    Bytes Image;
    std::vector<std::string> Extra;
    const char* Status;  // or the file's refusal
  };
  Bytes shorter(bytes.begin(), bytes.end() - 1);
  Bytes noVolume = bytes;
  noVolume[0x28] = 0;
  const std::vector<Case> cases = {
      {"applied image one byte short", shorter, {"--apply"}, "EFI_BAD_BUFFER_SIZE"},
      {"no volume header", noVolume, {}, "EFI_VOLUME_CORRUPTED"},
      {"empty file, refused before the service is called", {}, {}, "the new image is empty"},
  };
  const Bytes flash = ReadBytes(FlashFile());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteBytes(Dir() / "bad.fd", c.Image);
    std::vector<std::string> args = {"carry-over", (Dir() / "bad.fd").string(), "-o",
                                     (Dir() / "refused.fd").string()};
    args.insert(args.end(), c.Extra.begin(), c.Extra.end());
    const ToolRun run = Run(args);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Err.find(c.Status), std::string::npos) << run.Err;
    EXPECT_EQ(ReadBytes(FlashFile()), flash);
    EXPECT_EQ(ReadBytes(Dir() / "bad.fd"), c.Image);
    EXPECT_FALSE(std::filesystem::exists(Dir() / "refused.fd"));
  }
}

// -o naming the flash file would be overwritten by the flash file's save at
// the end, and -o naming NEW_IMAGE would rewrite what carry-over only reads:
// both are refused before the boot, whatever the spelling, also in a batch.
TEST_F(UpdateToolTest, AnOutputThatIsTheFlashFileOrTheNewImageIsRefusedBeforeTheBoot) {
  WriteFlashHolding(FlashFile(), BootedStore());
  const std::filesystem::path image = WriteNewImage();
  std::filesystem::create_symlink(FlashFile(), Dir() / "link.fd");
  std::filesystem::create_hard_link(image, Dir() / "hard.fd");
  struct Case {
    const char* What;
    std::vector<std::string> Args;  // behind the global options
    std::string Stdin;              // for batch
    const char* Says;
  };
  const std::string newImage = image.string();
  const Case cases[] = {
      {"the flash file", {"carry-over", newImage, "-o", FlashFile().string()}, "", "the flash file"},
      {"the flash file, relative", {"carry-over", newImage, "--apply", "-o", "./nvram.fd"}, "",
       "the flash file"},
      {"a link to the flash file", {"carry-over", newImage, "-o", "link.fd"}, "", "the flash file"},
      {"the flash file, not there yet",
       {"--flash", "later.fd", "carry-over", newImage, "-o", (Dir() / "x" / ".." / "later.fd").string()},
       "",
       "the flash file"},
      {"NEW_IMAGE", {"carry-over", newImage, "-o", "new.fd"}, "", "NEW_IMAGE"},
      {"a hard link to NEW_IMAGE", {"carry-over", newImage, "-o", "hard.fd"}, "", "NEW_IMAGE"},
      {"the flash file, in a batch", {"batch"}, "carry-over " + newImage + " -o nvram.fd\n",
       "line 1: -o nvram.fd is the flash file"},
  };
  const Bytes flash = ReadBytes(FlashFile());
  const Bytes given = ReadBytes(image);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const ToolRun run = Run(c.Args, c.Stdin);
    EXPECT_EQ(run.ExitCode, 2) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(Lines(run.Err).size(), 1u) << run.Err;
    EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
    EXPECT_EQ(ReadBytes(FlashFile()), flash);
    EXPECT_EQ(ReadBytes(image), given);
    EXPECT_FALSE(std::filesystem::exists(Dir() / "later.fd"));
  }
}

// The flash file holds the two regions and, behind them, a second NVRAM area
// inside the flash range that the platform describes.
TEST_F(UpdateToolTest, MoveStoreSwitchesToTheSecondAreaOrRefusesChangingNothing) {
  WriteFlashHolding(FlashFile(), BootedStore());
  Bytes flash = ReadBytes(FlashFile());
  const Bytes area = VolumeHolding({{u"NewOnly", kTestVendor, true, false, 0, {3}}});
  flash.insert(flash.end(), area.begin(), area.end());
  WriteBytes(FlashFile(), flash);
  const std::uint64_t base = host::kDefaultFlashBase;
  const auto hex = [](std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(value));
    return std::string(text);
  };
  const std::string areaAt = hex(base + 2 * kRegion);
  struct Refusal {
    const char* What;
    std::vector<std::string> Operands;
    const char* Status;
  };
  const std::vector<Refusal> refusals = {
      {"size one byte short", {areaAt, "0", hex(kRegion - 1)}, "EFI_SECURITY_VIOLATION"},
      {"running past the flash range", {hex(base + 2 * kRegion + 0x1000), "0", hex(kRegion)},
       "EFI_SECURITY_VIOLATION"},
      {"below the flash range", {hex(base - kRegion), "0", hex(kRegion)}, "EFI_SECURITY_VIOLATION"},
      {"wrapping", {"0xFFFFFFFFFFFFF000", "0", hex(kRegion)}, "EFI_SECURITY_VIOLATION"},
      {"backup holding the old store", {areaAt, hex(base), hex(kRegion)}, "EFI_SECURITY_VIOLATION"},
      {"size 0", {areaAt, "0", "0"}, "EFI_INVALID_PARAMETER"},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.What);
    std::vector<std::string> args = {"--spare-size", hex(kRegion), "move-store"};
    args.insert(args.end(), c.Operands.begin(), c.Operands.end());
    const ToolRun run = Run(args);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Err.find(c.Status), std::string::npos) << run.Err;
    EXPECT_EQ(ReadBytes(FlashFile()), flash);
  }

  RunOk({"--spare-size", hex(kRegion), "move-store", areaAt, "0", hex(kRegion)});
  // The old regions are as they were; the area holds the moved store.
  const Bytes after = ReadBytes(FlashFile());
  EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + 2 * kRegion, after.begin()));
  WriteBytes(Dir() / "area.fd", Bytes(after.begin() + 2 * kRegion, after.end()));
  const std::string listed = RunOk({"list", (Dir() / "area.fd").string()});
  for (const char* name : {"NewOnly", "BootOrder", "Boot0001", "Boot0000", "PK", "KEK", "db", "ConOut"}) {
    EXPECT_NE(listed.find(name), std::string::npos) << name;
  }
  EXPECT_EQ(listed.find("Plain"), std::string::npos);
}

}  // namespace
}  // namespace nvramctl_test
