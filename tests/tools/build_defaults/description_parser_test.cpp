// The defaults description parser: what a well-formed description yields, and
// the line number and reason of every refusal.
#include <gtest/gtest.h>

#include <string>

#include "defaults_description.h"
#include "tests/support/store_fixture.h"
#include "uefi/guids.h"
#include "uefi/variable_attributes.h"

namespace build_defaults {
namespace {


// Feeds whole descriptions as text to ParseDefaultsDescription and checks which side of the
// returned variant comes back. Accepted text goes through Parsed, which turns an unexpected error
// into a test failure, and then the two section lists are inspected. Refused text is read with
// get_if, and the tests match the error's line number and a fragment of its message, so the
// wording around that fragment may change.
constexpr EFI_GUID kVendor = MakeGuid("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
constexpr std::uint32_t kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr std::uint32_t kNvBsRt = kNvBs | EFI_VARIABLE_RUNTIME_ACCESS;

// The reference points into `r`, so callers keep the parser's result in a named variable; passing
// the call directly would leave the reference dangling. An error is recorded without ending the
// test, and the caller goes on with an empty description.
const DefaultsDescription& Parsed(const std::variant<DefaultsDescription, DescriptionError>& r) {
  if (const auto* error = std::get_if<DescriptionError>(&r)) {
    ADD_FAILURE() << "line " << error->Line << ": " << error->Message;
    static const DefaultsDescription empty;
    return empty;
  }
  return std::get<DefaultsDescription>(r);
}

TEST(DescriptionParser, ReadsBothSectionsInFileOrder) {
  const std::string text =
      "# platform defaults\r\n"
      "\n"
      "[MfgDefaults]   # the factory's\r\n"
      "Timeout 8BE4DF61-93CA-11D2-AA0D-00E098032B8C NV+BS+RT u16:0\n"
      "[StdDefaults]\n"
      "  Timeout   8be4df61-93ca-11d2-aa0d-00e098032b8c  RT+BS+NV   u16:5  # seconds\n"
      "Setup 0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D NV+BS hex:01 02 ascii:\"#x\"\n"
      "HwErrRec0001 414E6BDD-E47B-47CC-B244-BB61020CF516 NV+BS+RT+HR u8:1";  // no final newline
  const auto result = ParseDefaultsDescription(text);
  const DefaultsDescription& d = Parsed(result);
  // Fatal checks, since the lines below index into both lists and Parsed may have handed back an
  // empty description.
  ASSERT_EQ(d.Standard.size(), 3u);
  ASSERT_EQ(d.Manufacturing.size(), 1u);

  EXPECT_EQ(d.Manufacturing[0].Name, "Timeout");
  EXPECT_EQ(d.Manufacturing[0].Line, 4u);
  EXPECT_EQ(d.Manufacturing[0].Value, (Bytes{0, 0}));

  const DefaultVariable& timeout = d.Standard[0];
  EXPECT_EQ(timeout.Name, "Timeout");
  EXPECT_GUID(EFI_GLOBAL_VARIABLE, timeout.Guid);
  EXPECT_EQ(timeout.Attributes, kNvBsRt);
  EXPECT_EQ(timeout.Value, (Bytes{5, 0}));
  EXPECT_EQ(timeout.Line, 6u);

  const DefaultVariable& setup = d.Standard[1];
  EXPECT_GUID(kVendor, setup.Guid);
  EXPECT_EQ(setup.Attributes, kNvBs);
  EXPECT_EQ(setup.Value, (Bytes{1, 2, '#', 'x', 0})) << "a '#' inside quotes is data";

  EXPECT_EQ(d.Standard[2].Attributes, kNvBsRt | EFI_VARIABLE_HARDWARE_ERROR_RECORD);
  EXPECT_EQ(d.Standard[2].Line, 8u);
}

struct BadLine {
  std::string Line;
  const char* MessagePart;
};

// Each bad line follows two good ones, so it is line 3 of its description.
TEST(DescriptionParser, RefusesAMalformedLineWithItsNumber) {
  // Both carry a space on each side, so that name + GUID + attributes joins into separate fields.
  const std::string global = " 8BE4DF61-93CA-11D2-AA0D-00E098032B8C ";
  const std::string vendor = " 0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D ";
  // Some cases sit just past an accepted line. Timeout is refused here without RT, yet the first
  // test reads it with RT. Big comes to 65535 bytes: a 10-byte record header, 1 byte of GUID
  // index, 4 for the name with its zero, and 65520 of value.
  const BadLine cases[] = {
      {"Setup" + vendor + "NV+BS", "expected NAME GUID ATTRIBUTES VALUE"},
      {"Setup", "expected NAME GUID ATTRIBUTES VALUE"},
      {"Setup 0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4 NV+BS u8:1", "is not a GUID"},
      {"Setup {0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D} NV+BS u8:1", "is not a GUID"},
      {"Setup 0A1B2C3D_4E5F-4A6B-8C7D-9E0F1A2B3C4D NV+BS u8:1", "is not a GUID"},
      {"Setup" + vendor + "NV+BS+XX u8:1", "unknown attribute 'XX'"},
      {"Setup" + vendor + "nv+bs u8:1", "unknown attribute 'nv'"},
      {"Setup" + vendor + "NV+BS+ u8:1", "attributes end in '+'"},
      {"Setup" + vendor + "BS+RT u8:1", "at least NV+BS"},
      {"Setup" + vendor + "NV u8:1", "at least NV+BS"},
      {"Setup" + vendor + "NV+BS+RT+AT u8:1", "authenticated variables"},
      {"Setup" + vendor + "NV+BS+RT+TA u8:1", "authenticated variables"},
      {"Setup" + vendor + "NV+BS+AP u8:1", "AP is a way of writing"},
      {"Setup" + vendor + "NV+BS u16:65536", "'u16:65536'"},
      {"Setup" + vendor + "NV+BS u8:1 02", "expected KIND:VALUE"},
      {"Caf\xC3\xA9" + vendor + "NV+BS u8:1", "not printable ASCII"},
      {"Se\"tup" + vendor + "NV+BS u8:1", "not printable ASCII"},
      {"Timeout" + global + "NV+BS u16:5", "UEFI variable rules refuse Timeout"},
      {"HwErrRec0001" + vendor + "NV+BS+RT+HR u8:1", "UEFI variable rules refuse"},
      {"StdDefaults 4599D26F-1A11-49B8-B91F-858745CFF824 NV+BS u8:1", "holds a defaults store"},
      {"Big" + vendor + "NV+BS fill:65520:0", "the record would be 65535 bytes"},
      {"Boot" + vendor + "NV+BS u8:2", "Boot is already given on line 2"},
      {"[Defaults]", "unknown section [Defaults]"},
      {"[StdDefaults", "unknown section"},
      {"[StdDefaults] extra", "unknown section"},
      {"[StdDefaults]", "[StdDefaults] appears twice"},
  };
  for (const BadLine& c : cases) {
    // A valid [MfgDefaults] section follows the bad line, so the description would be accepted
    // without that line and the error cannot come from an empty section.
    const std::string text = "[StdDefaults]\nBoot" + vendor + "NV+BS u8:1\n" + c.Line +
                             "\n[MfgDefaults]\nBoot" + vendor + "NV+BS u8:1\n";
    const auto result = ParseDefaultsDescription(text);
    const auto* error = std::get_if<DescriptionError>(&result);
    ASSERT_NE(error, nullptr) << "accepted: " << c.Line;
    EXPECT_EQ(error->Line, 3u) << c.Line << " gave: " << error->Message;
    EXPECT_NE(error->Message.find(c.MessagePart), std::string::npos)
        << c.Line << " gave: " << error->Message;
    EXPECT_EQ(error->Message.find('\n'), std::string::npos) << "one line: " << error->Message;
  }
}

// A duplicate is the same name and GUID within one section. The two standard GUIDs differ in their
// last digit, D and E, and the manufacturing entry repeats the first standard name and GUID; all
// three are kept.
TEST(DescriptionParser, TheSameNameMayRepeatUnderAnotherGuidOrInTheOtherSection) {
  const auto result = ParseDefaultsDescription(
      "[StdDefaults]\n"
      "Setup 0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D NV+BS u8:1\n"
      "Setup 0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4E NV+BS u8:2\n"
      "[MfgDefaults]\n"
      "Setup 0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D NV+BS u8:3\n");
  const DefaultsDescription& d = Parsed(result);
  EXPECT_EQ(d.Standard.size(), 2u);
  EXPECT_EQ(d.Manufacturing.size(), 1u);
}

TEST(DescriptionParser, AVariableBeforeAnySectionIsRefused) {
  const auto result = ParseDefaultsDescription(
      "# comment\nSetup 0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D NV+BS u8:1\n[StdDefaults]\n");
  const auto* error = std::get_if<DescriptionError>(&result);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->Line, 2u);
  EXPECT_NE(error->Message.find("before the first"), std::string::npos) << error->Message;
}

// A heading alone does not fill a section, and neither does a comment beneath it. When both
// sections are empty, the standard one is reported.
TEST(DescriptionParser, BothSectionsMustHoldAVariable) {
  const std::string variable = "Setup 0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D NV+BS u8:1\n";
  const struct {
    std::string Text;
    const char* MessagePart;
  } cases[] = {
      {"", "no variable in [StdDefaults]"},
      {"[StdDefaults]\n" + variable, "no variable in [MfgDefaults]"},
      {"[StdDefaults]\n" + variable + "[MfgDefaults]\n# none\n", "no variable in [MfgDefaults]"},
      {"[MfgDefaults]\n" + variable + "[StdDefaults]\n", "no variable in [StdDefaults]"},
  };
  for (const auto& c : cases) {
    const auto result = ParseDefaultsDescription(c.Text);
    const auto* error = std::get_if<DescriptionError>(&result);
    ASSERT_NE(error, nullptr) << c.Text;
    // Line numbers start at 1, so 0 cannot be taken for a real line.
    EXPECT_EQ(error->Line, 0u) << "a fault of the whole file";
    EXPECT_NE(error->Message.find(c.MessagePart), std::string::npos) << error->Message;
  }
}

}  // namespace
}  // namespace build_defaults
