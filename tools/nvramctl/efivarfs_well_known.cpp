// The well-known global variables of efivarfs as one table: each row a name or
// a name pattern, the check a written value must pass, and whether its file is
// left mutable.
#include "efivarfs_well_known.h"

#include <cstddef>

#include "uefi/guids.h"

namespace nvramctl {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t kEndType = 0x7F;
constexpr std::uint8_t kEndEntireSubType = 0xFF;
constexpr std::size_t kNodeHeaderSize = 4;  // type, sub-type, 16-bit length
constexpr std::size_t kLoadOptionHeaderSize = 6;  // Attributes, FilePathListLength

std::uint16_t ReadLe16(Bytes bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

bool EvenLength(Bytes data) { return data.size() % 2 == 0; }

bool TwoBytes(Bytes data) { return data.size() == 2; }

// A device path (of one or more instances) that fills `path` exactly: every
// node's length covers at least its header and stays inside, and the last
// node, and only it, is the end of the entire path.
bool DevicePath(Bytes path) {
  std::size_t at = 0;
  while (path.size() - at >= kNodeHeaderSize) {
    const std::size_t length = ReadLe16(path, at + 2);
    if (length < kNodeHeaderSize || length > path.size() - at) return false;
    const bool endEntire = path[at] == kEndType && path[at + 1] == kEndEntireSubType;
    at += length;
    if (endEntire) return at == path.size();
  }
  return false;  // no end node, or a tail too short for a node header
}

// EFI_LOAD_OPTION: Attributes, FilePathListLength, a NUL-terminated UCS-2
// description, FilePathListLength bytes of device paths, then optional data.
bool LoadOption(Bytes data) {
  if (data.size() < kLoadOptionHeaderSize) return false;
  const std::size_t pathLength = ReadLe16(data, 4);
  std::size_t at = kLoadOptionHeaderSize;
  while (true) {
    if (data.size() - at < 2) return false;  // the description runs off the end
    const bool nul = ReadLe16(data, at) == 0;
    at += 2;
    if (nul) break;
  }
  if (pathLength > data.size() - at) return false;
  return DevicePath(data.subspan(at, pathLength));
}

// Bytes below 0x80 up to a NUL inside the data; what follows it is not read.
bool AsciiString(Bytes data) {
  for (const std::uint8_t byte : data) {
    if (byte == 0) return true;
    if (byte > 0x7F) return false;
  }
  return false;
}

struct WellKnownVariable {
  std::u16string_view Name;  // with kHexSuffix, the prefix before four hex digits
  bool HexSuffix;
  bool (*Check)(Bytes data);  // null: any value is handed on
  bool SafeToChange;
};

constexpr bool kHexSuffix = true;
constexpr bool kExact = false;

constexpr WellKnownVariable kWellKnownVariables[] = {
    {u"BootNext", kExact, TwoBytes, true},
    {u"BootOrder", kExact, EvenLength, true},
    {u"Boot", kHexSuffix, LoadOption, true},
    {u"DriverOrder", kExact, EvenLength, true},
    {u"Driver", kHexSuffix, LoadOption, true},
    {u"ConIn", kExact, DevicePath, true},
    {u"ConInDev", kExact, DevicePath, true},
    {u"ConOut", kExact, DevicePath, true},
    {u"ConOutDev", kExact, DevicePath, true},
    {u"ErrOut", kExact, DevicePath, true},
    {u"ErrOutDev", kExact, DevicePath, true},
    {u"Lang", kExact, AsciiString, true},
    {u"PlatformLang", kExact, AsciiString, true},
    {u"Timeout", kExact, TwoBytes, true},
    {u"OsIndications", kExact, nullptr, true},
};

bool IsUpperHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); }

bool Matches(const WellKnownVariable& row, std::u16string_view name) {
  if (!row.HexSuffix) return name == row.Name;
  constexpr std::size_t kDigits = 4;
  if (name.size() != row.Name.size() + kDigits || !name.starts_with(row.Name)) return false;
  for (const char16_t c : name.substr(row.Name.size())) {
    if (!IsUpperHexDigit(c)) return false;
  }
  return true;
}

const WellKnownVariable* Find(std::u16string_view name, const EFI_GUID& vendor) {
  if (!GuidEquals(vendor, EFI_GLOBAL_VARIABLE)) return nullptr;
  for (const WellKnownVariable& row : kWellKnownVariables) {
    if (Matches(row, name)) return &row;
  }
  return nullptr;
}

}  // namespace

bool IsAcceptableWellKnownWrite(std::u16string_view name, const EFI_GUID& vendor,
                                std::span<const std::uint8_t> data) {
  const WellKnownVariable* row = Find(name, vendor);
  return row == nullptr || row->Check == nullptr || row->Check(data);
}

bool IsSafeToChange(std::u16string_view name, const EFI_GUID& vendor) {
  const WellKnownVariable* row = Find(name, vendor);
  return row != nullptr && row->SafeToChange;
}

}  // namespace nvramctl
