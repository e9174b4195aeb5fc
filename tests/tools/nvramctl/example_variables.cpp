/*
 * Builds the lists of what the two example images must read as. Names, attributes, order and store
 * are written out here by hand, while the values come from builder functions, so a change to those
 * functions changes the expectation too. The first list covers the volume together with the
 * defaults nested in it, and the second covers the bare defaults image.
 */
#include "example_variables.h"

#include "example_images.h"
#include "host/guid_text.h"

namespace nvramctl_test {

namespace {

constexpr std::uint32_t kNvBs = 0x03;
constexpr std::uint32_t kNvBsRt = 0x07;
constexpr std::uint32_t kNvBsRtHr = 0x0F;
constexpr std::uint32_t kNvBsRtTa = 0x27;

std::string Text(const EFI_GUID& guid) { return host::FormatGuid(guid); }

}  // namespace

// Setup is in both stores but listed once, with the main store's value; UsbConfig is read from the
// defaults, so it comes last and carries that store's name.
std::vector<ExampleVariable> ExampleVolumeVariables() {
  using namespace nvexample;
  const std::string global = kGlobalGuidText;
  const std::string setup = Text(kSetupGuid);
  const std::string database = "D719B2CB-3D3A-4596-A3BC-DAD00E67656F";
  Bytes db = Sha256List(1, 41);
  // An append puts a second signature list behind the first; it does not merge the two into one.
  Append(db, Sha256List(1, 47));
  return {
      {"Lang", global, kNvBsRt, Ascii("eng"), "main"},
      {"PlatformLang", global, kNvBsRt, Ascii("en-US"), "main"},
      {"LangCodes", global, kNvBsRt, Ascii("engfra"), "main"},
      {"PlatformLangCodes", global, kNvBsRt, Ascii("en-US;fr-FR"), "main"},
      {"Timeout", global, kNvBsRt, UInt16List({3}), "main"},  // after two updates
      {"ConOut", global, kNvBsRt, ConOutPath(), "main"},
      {"ConIn", global, kNvBsRt, ConInPath(), "main"},
      {"ErrOut", global, kNvBsRt, ErrOutPath(), "main"},
      {"Setup", setup, kNvBsRt, SetupValue(false), "main"},  // the main store's, not the default
      {"MemoryConfig", Text(kBoardGuid), kNvBs, MemoryTraining(), "main"},
      {"StdDefaults", "4599D26F-1A11-49B8-B91F-858745CFF824", kNvBs, BuildDefaultsImage(), "main"},
      {"Boot0000", global, kNvBsRt, BootOption(0), "main"},
      {"Boot0001", global, kNvBsRt, BootOption(1), "main"},
      {"Boot0002", global, kNvBsRt, BootOption(2), "main"},
      {"Boot0003", global, kNvBsRt, BootOption(3), "main"},
      {"BootOrder", global, kNvBsRt, UInt16List({0, 1, 3, 2}), "main"},
      {"Key0000", global, kNvBsRt, HotKey(), "main"},
      {"ConsoleRedirection", Text(kConsoleGuid), kNvBsRt, ConsoleRedirection(), "main"},
      {"FanΔT", setup, kNvBsRt, FanCurve(), "main"},
      {"PK", global, kNvBsRtTa, X509List(320, 31), "main"},
      {"KEK", global, kNvBsRtTa, X509List(360, 37), "main"},
      {"db", database, kNvBsRtTa, db, "main"},  // after an append
      {"dbx", database, kNvBsRtTa, Sha256List(3, 43), "main"},
      {"BootCurrent", global, kNvBsRt, UInt16List({0}), "main"},
      {"HwErrRec0000", Text(kHardwareErrorGuid), kNvBsRtHr, HardwareErrorRecord(), "main"},
      {"UsbConfig", setup, kNvBsRt, UsbConfigDefaults(), "StdDefaults"},
  };
}

// SetupValue takes true here and false in the volume's list, so a read from the wrong store gives
// a different value.
std::vector<ExampleVariable> DefaultsImageVariables() {
  using namespace nvexample;
  const std::string setup = Text(kSetupGuid);
  return {
      {"Setup", setup, kNvBsRt, SetupValue(true), "defaults"},
      {"UsbConfig", setup, kNvBsRt, UsbConfigDefaults(), "defaults"},
  };
}

// NVRAM_EXAMPLES_DIR must be a string literal, because the compiler joins it to the file name.
std::string ExampleImagePath() { return NVRAM_EXAMPLES_DIR "/nvram_example.bin"; }
std::string DefaultsImagePath() { return NVRAM_EXAMPLES_DIR "/defaults_example.bin"; }

}  // namespace nvramctl_test
