/*
 * Turns flag values into lists of short names for output. Each public function pairs one table
 * with the shared Names template, and the order of the table is the order of the output. Bits that
 * no entry claims are kept as a single hex number at the end, so no set bit is dropped silently.
 */
#include "bit_names.h"

#include <cstdio>

#include "store/variable_store.h"
#include "uefi/variable_attributes.h"

namespace nvramctl {

namespace {

struct NamedBit {
  std::uint32_t Bit;
  const char* Name;
};

constexpr NamedBit kAttributeBits[] = {
    {EFI_VARIABLE_NON_VOLATILE, "NV"},
    {EFI_VARIABLE_BOOTSERVICE_ACCESS, "BS"},
    {EFI_VARIABLE_RUNTIME_ACCESS, "RT"},
    {EFI_VARIABLE_HARDWARE_ERROR_RECORD, "HR"},
    {EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, "AT"},
    {EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, "TA"},
    {EFI_VARIABLE_APPEND_WRITE, "AP"},
};

// Most significant first, as the bits read in the hex value.
constexpr NamedBit kRecordFlagBits[] = {
    {NVAR_VALID, "VALID"},
    {NVAR_AUTH_WRITE, "AUTH_WRITE"},
    {NVAR_HW_ERROR_RECORD, "HW_ERROR_RECORD"},
    {NVAR_EXT_TRAILER, "EXT_TRAILER"},
    {NVAR_DATA_ONLY, "DATA_ONLY"},
    {NVAR_INLINE_GUID, "INLINE_GUID"},
    {NVAR_ASCII_NAME, "ASCII_NAME"},
    {NVAR_RUNTIME, "RUNTIME"},
};

constexpr NamedBit kStoreFlagBits[] = {
    {STORE_NON_VOLATILE, "NON_VOLATILE"},
    {STORE_DEFAULTS, "DEFAULTS"},
    {STORE_CHECK_EARLIER, "CHECK_EARLIER"},
};

// `known` gathers every bit of the table, set or not, so that what remains of `value` is exactly
// the unnamed part. Attributes 0x107 give NV, BS, RT and then "0x100".
template <std::size_t N>
std::vector<std::string> Names(std::uint32_t value, const NamedBit (&table)[N]) {
  std::vector<std::string> names;
  std::uint32_t known = 0;
  for (const NamedBit& bit : table) {
    known |= bit.Bit;
    if ((value & bit.Bit) != 0) names.push_back(bit.Name);
  }
  if ((value & ~known) != 0) {
    // The longest text is "0x" with eight digits and the terminator, 11 bytes.
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", value & ~known);
    names.push_back(text);
  }
  return names;
}

}  // namespace

std::vector<std::string> AttributeNames(std::uint32_t attributes) {
  return Names(attributes, kAttributeBits);
}

std::vector<std::string> RecordFlagNames(std::uint8_t flags) {
  return Names(flags, kRecordFlagBits);
}

std::vector<std::string> StoreFlagNames(std::uint8_t flags) { return Names(flags, kStoreFlagBits); }

// The value is padded to eight digits. For 0 the list of names is empty, and only the number and
// the space after it remain.
std::string AttributesText(std::uint32_t attributes) {
  char value[16];
  std::snprintf(value, sizeof(value), "0x%08X", attributes);
  return std::string(value) + " " + JoinNames(AttributeNames(attributes), "|");
}

std::string JoinNames(const std::vector<std::string>& names, const char* separator) {
  std::string out;
  for (const std::string& name : names) {
    // An empty `out` marks the first name, which works because the names made here are never
    // empty. An empty list gives an empty string.
    if (!out.empty()) out += separator;
    out += name;
  }
  return out;
}

}  // namespace nvramctl
