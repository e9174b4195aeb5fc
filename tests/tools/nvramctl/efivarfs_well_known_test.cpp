// The checks efivarfs applies before it writes a well-known global variable,
// held against values built node by node: each check accepts the well-formed
// values and refuses the malformed ones (truncated, overlong, running off the
// end), and the check is chosen by name and GUID.
#include "efivarfs_well_known.h"

#include <gtest/gtest.h>

#include <string>

#include "device_path_bytes.h"
#include "uefi/guids.h"

namespace nvramctl {
namespace {

using nvexample::Bytes;
using nvexample::Concat;

// count must not exceed the size, or the subtraction wraps and resize is asked for a huge length.
Bytes DropTail(Bytes bytes, std::size_t count) {
  bytes.resize(bytes.size() - count);
  return bytes;
}

Bytes Ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A raw node header with any length, and `body` bytes of zero after it.
Bytes RawNode(std::uint8_t type, std::uint8_t subType, std::uint16_t length, std::size_t body) {
  // The length goes in low byte first and is not compared with body, so a node can claim 64 bytes
  // while holding 6.
  Bytes node{type, subType, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
  node.resize(node.size() + body, 0);
  return node;
}

// EFI_LOAD_OPTION header: active, then a FilePathListLength that need not be true.
Bytes LoadOptionHeader(std::uint16_t filePathListLength) {
  Bytes header;
  // The header is 6 bytes: four of attributes and two of path length, both little-endian.
  // Description and path are left for the caller to append.
  nvexample::PutLe(header, nvexample::LOAD_OPTION_ACTIVE, 4);
  nvexample::PutLe(header, filePathListLength, 2);
  return header;
}

Bytes Ucs2(std::u16string_view text) {  // with its NUL
  Bytes bytes;
  nvexample::PutUcs2(bytes, text);
  return bytes;
}

const Bytes kDiskPath = Concat({nvexample::PciNode(0x17, 0), nvexample::SataNode(0, 0xFFFF, 0),
                                nvexample::FilePathNode(u"\\EFI\\BOOT\\BOOTX64.EFI"),
                                nvexample::EndEntireNode()});
// Two instances: a serial console, then a keyboard.
const Bytes kConsolePath =
    Concat({nvexample::AcpiNode(nvexample::PnpId(0x0A03), 0), nvexample::UartNode(115200),
            nvexample::EndInstanceNode(), nvexample::AcpiNode(nvexample::PnpId(0x0303), 0),
            nvexample::EndEntireNode()});
// Must stay below kDiskPath: objects at namespace scope in one file are initialised in order of
// definition, and this one is built from the path's bytes.
const Bytes kDiskOption = nvexample::LoadOption(nvexample::LOAD_OPTION_ACTIVE, u"Disk", kDiskPath);

struct ValueCase {
  const char* What;
  Bytes Value;
  bool Accepted;
};

// Passes the global GUID for each case, so only name and value decide the result. What names the
// failing row, since the raw bytes would say little in a failure message.
void ExpectChecked(std::u16string_view name, const std::vector<ValueCase>& cases) {
  for (const ValueCase& c : cases) {
    EXPECT_EQ(IsAcceptableWellKnownWrite(name, EFI_GLOBAL_VARIABLE, c.Value), c.Accepted) << c.What;
  }
}

// A path is accepted when its nodes, followed by their own lengths, land on an end-of-entire-path
// node that finishes exactly at the last byte. The end node is 4 bytes, so dropping 4 removes it
// and dropping 2 leaves half a header. Lengths 0 and 3 are below the 4-byte node header, and a
// walk that advanced by 0 would stay on the same node for good. The end node with length 6 has
// only 4 bytes behind it, so even the last node's length has to be checked.
TEST(EfivarfsWellKnown, ADevicePathMustFillItsBytesAndEndWithTheEndOfTheEntirePath) {
  const Bytes pci = nvexample::PciNode(0x1F, 3);
  ExpectChecked(u"ConOut",
                {
                    {"one instance", kDiskPath, true},
                    {"two instances", kConsolePath, true},
                    {"the end node alone", nvexample::EndEntireNode(), true},
                    {"empty", {}, false},
                    {"truncated before its end node", DropTail(kDiskPath, 4), false},
                    {"truncated inside its end node", DropTail(kDiskPath, 2), false},
                    {"ending with the end of an instance",
                     Concat({pci, nvexample::EndInstanceNode()}), false},
                    {"bytes after the end node", Concat({kDiskPath, Bytes(4, 0)}), false},
                    {"a node longer than the path", Concat({RawNode(0x01, 0x01, 64, 2),
                                                            nvexample::EndEntireNode()}), false},
                    {"an end node longer than the path", RawNode(0x7F, 0xFF, 6, 0), false},
                    {"a node of length zero", Concat({RawNode(0x01, 0x01, 0, 0),
                                                      nvexample::EndEntireNode()}), false},
                    {"a node shorter than its header", Concat({RawNode(0x01, 0x01, 3, 0),
                                                               nvexample::EndEntireNode()}), false},
                });
}

// The layout is a 6-byte header, the description with its NUL, the path list of the stated length,
// then optional data. Disk takes 10 bytes, so dropping 2 loses the NUL and dropping 1 leaves half
// of it. Each wrong length isolates one fault: 2 more runs past the value, 2 less cuts the 4-byte
// end node, and 4 more counts trailing zeros as path although the value is long enough. An empty
// description still passes, as its NUL is there.
TEST(EfivarfsWellKnown, ALoadOptionNeedsItsDescriptionAndExactlyItsFilePathList) {
  const auto pathLength = static_cast<std::uint16_t>(kDiskPath.size());
  ExpectChecked(u"Boot0001",
                {
                    {"a disk option", kDiskOption, true},
                    {"with optional data",
                     nvexample::LoadOption(0, u"Setup", kDiskPath, Ascii("opaque")), true},
                    {"an empty description", nvexample::LoadOption(0, u"", kDiskPath), true},
                    {"shorter than its header", Bytes(5, 0), false},
                    {"the header alone", LoadOptionHeader(pathLength), false},
                    {"a description that runs off the end",
                     Concat({LoadOptionHeader(pathLength), DropTail(Ucs2(u"Disk"), 2)}), false},
                    {"a description ending in half a character",
                     Concat({LoadOptionHeader(pathLength), DropTail(Ucs2(u"Disk"), 1)}), false},
                    {"no file path list", nvexample::LoadOption(0, u"Disk", {}), false},
                    {"a file path list cut short", DropTail(kDiskOption, 4), false},
                    {"a file path list length past the end",
                     Concat({LoadOptionHeader(pathLength + 2), Ucs2(u"Disk"), kDiskPath}), false},
                    {"a file path list length that stops inside a node",
                     Concat({LoadOptionHeader(pathLength - 2), Ucs2(u"Disk"), kDiskPath}), false},
                    {"a file path list length that takes in optional data",
                     Concat({LoadOptionHeader(pathLength + 4), Ucs2(u"Disk"), kDiskPath,
                             Bytes(4, 0)}), false},
                    {"a malformed path inside a true length",
                     nvexample::LoadOption(0, u"Disk", DropTail(kDiskPath, 4)), false},
                });
}

// The explicit count makes the string view take in the literal's NUL: five characters and the NUL
// make 6. The case with 0xC9 is terminated too, so the byte above ASCII is its only fault.
TEST(EfivarfsWellKnown, LanguagesAreNulTerminatedAscii) {
  ExpectChecked(u"PlatformLang", {
                                     {"a language tag", Ascii({"en-US", 6}), true},
                                     {"no NUL", Ascii("en-US"), false},
                                     {"empty", {}, false},
                                     {"a byte above ASCII", Ascii({"fr-\xC9", 5}), false},
                                 });
}

// An order is any whole number of two-byte entries, zero included, while a single number must be
// exactly two bytes. The empty value is therefore accepted for BootOrder and refused for BootNext.
TEST(EfivarfsWellKnown, OrdersHoldWholeOptionNumbersAndSingleNumbersTwoBytes) {
  ExpectChecked(u"BootOrder", {
                                  {"two numbers", {1, 0, 3, 0}, true},
                                  {"no number", {}, true},
                                  {"half a number more", {1, 0, 3}, false},
                              });
  ExpectChecked(u"BootNext", {
                                 {"one number", {3, 0}, true},
                                 {"one byte", {3}, false},
                                 {"three bytes", {3, 0, 0}, false},
                                 {"empty", {}, false},
                             });
}

// Each well-known name, with one value its check accepts and one it refuses:
// a name given the wrong check, or none, shows here.
TEST(EfivarfsWellKnown, EachWellKnownNameIsCheckedByItsOwnRule) {
  // Three bytes break both number rules. Two bytes satisfy them but are too short for a load
  // option's 6-byte header or a node's 4-byte header, so they serve as the refused value for
  // options and paths. Timeout is refused 4 bytes instead, which an order would accept, so a
  // mix-up of those two rules shows.
  const Bytes oddLength{1, 0, 2};
  const Bytes twoBytes{1, 0};
  const struct {
    std::u16string_view Name;
    Bytes Accepted;
    Bytes Refused;
  } cases[] = {
      {u"BootNext", twoBytes, oddLength},        {u"Timeout", twoBytes, {5, 0, 0, 0}},
      {u"BootOrder", {1, 0, 2, 0}, oddLength},   {u"DriverOrder", {1, 0, 2, 0}, oddLength},
      {u"Boot0000", kDiskOption, twoBytes},      {u"BootFFFF", kDiskOption, twoBytes},
      {u"Driver0A1B", kDiskOption, twoBytes},    {u"ConIn", kConsolePath, twoBytes},
      {u"ConOut", kConsolePath, twoBytes},       {u"ErrOut", kConsolePath, twoBytes},
      {u"ConInDev", kConsolePath, twoBytes},     {u"ConOutDev", kConsolePath, twoBytes},
      {u"ErrOutDev", kConsolePath, twoBytes},    {u"Lang", Ascii({"eng", 4}), Ascii("eng")},
      {u"PlatformLang", Ascii({"en", 3}), Ascii("en")},
  };
  for (const auto& c : cases) {
    const std::string name(c.Name.begin(), c.Name.end());
    EXPECT_TRUE(IsAcceptableWellKnownWrite(c.Name, EFI_GLOBAL_VARIABLE, c.Accepted)) << name;
    EXPECT_FALSE(IsAcceptableWellKnownWrite(c.Name, EFI_GLOBAL_VARIABLE, c.Refused)) << name;
  }
}

// Names that only look like well-known ones, and well-known names of another
// GUID, are handed on whatever their value.
TEST(EfivarfsWellKnown, OnlyTheGlobalNamesThemselvesAreChecked) {
  const EFI_GUID other = MakeGuid("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
  // Three bytes would be refused for an order or a load option, so acceptance here means that no
  // such check was applied. The near misses below are lower-case hex digits, three or five digits,
  // and a trailing letter.
  const Bytes oddLength{1, 0, 2};
  const struct {
    std::u16string_view Name;
    const EFI_GUID& Vendor;
  } cases[] = {
      {u"BootOrder", other}, {u"Boot0001", other},     {u"Boot00ab", EFI_GLOBAL_VARIABLE},
      {u"Boot001", EFI_GLOBAL_VARIABLE}, {u"Boot00010", EFI_GLOBAL_VARIABLE},
      {u"BootOrderX", EFI_GLOBAL_VARIABLE}, {u"OsIndications", EFI_GLOBAL_VARIABLE},
      {u"PK", EFI_GLOBAL_VARIABLE},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(IsAcceptableWellKnownWrite(c.Name, c.Vendor, oddLength))
        << std::string(c.Name.begin(), c.Name.end());
  }
}

// This question takes the name and GUID alone, with no value. Its answer is not the same as being
// checked: OsIndications takes an odd-length value unchecked in the test above yet is expected
// true here, while Boot00ab, which also goes unchecked, is expected false.
TEST(EfivarfsWellKnown, OnlyTheBootAndConsoleSettingsAreSafeToChange) {
  const EFI_GUID other = MakeGuid("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
  const struct {
    std::u16string_view Name;
    const EFI_GUID& Vendor;
    bool Safe;
  } cases[] = {
      {u"BootNext", EFI_GLOBAL_VARIABLE, true},      {u"BootOrder", EFI_GLOBAL_VARIABLE, true},
      {u"Boot0001", EFI_GLOBAL_VARIABLE, true},      {u"DriverOrder", EFI_GLOBAL_VARIABLE, true},
      {u"Driver1000", EFI_GLOBAL_VARIABLE, true},    {u"ConIn", EFI_GLOBAL_VARIABLE, true},
      {u"ErrOutDev", EFI_GLOBAL_VARIABLE, true},     {u"Lang", EFI_GLOBAL_VARIABLE, true},
      {u"PlatformLang", EFI_GLOBAL_VARIABLE, true},  {u"OsIndications", EFI_GLOBAL_VARIABLE, true},
      {u"Timeout", EFI_GLOBAL_VARIABLE, true},       {u"Boot00ab", EFI_GLOBAL_VARIABLE, false},
      {u"Boot", EFI_GLOBAL_VARIABLE, false},         {u"BootCurrent", EFI_GLOBAL_VARIABLE, false},
      {u"OsIndicationsSupported", EFI_GLOBAL_VARIABLE, false},
      {u"PK", EFI_GLOBAL_VARIABLE, false},           {u"SecureBoot", EFI_GLOBAL_VARIABLE, false},
      {u"BootOrder", other, false},                  {u"db", EFI_IMAGE_SECURITY_DATABASE_GUID, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSafeToChange(c.Name, c.Vendor), c.Safe) << std::string(c.Name.begin(), c.Name.end());
  }
}

}  // namespace
}  // namespace nvramctl
