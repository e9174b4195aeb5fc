/*
 * Translates between variable keys and file names, and gives keys the ordering that maps need.
 * Parsing works from the end, because the GUID has a fixed length while the name may itself
 * contain dashes. Formatting refuses names that could not serve as a single file name.
 */
#include "efivarfs_name.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/guid_text.h"
#include "host/ucs2_text.h"

namespace nvramctl {

namespace {

constexpr std::size_t kGuidLength = 36;
constexpr std::size_t kMaxFileName = 255;  // NAME_MAX

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

}  // namespace

bool VariableKey::operator<(const VariableKey& other) const {
  if (Name != other.Name) return Name < other.Name;
  // Byte order of the GUID in memory, not its text order; it just has to be consistent.
  return std::memcmp(&Guid, &other.Guid, sizeof(Guid)) < 0;
}

bool VariableKey::operator==(const VariableKey& other) const {
  return Name == other.Name && GuidEquals(Guid, other.Guid);
}

std::optional<VariableKey> ParseVariableFileName(std::string_view file) {
  // At least one character of name and the '-' before the GUID.
  if (file.size() < kGuidLength + 2) return std::nullopt;
  // For "Boot0000-" plus a GUID the size is 45, so the dash is at 8.
  const std::size_t dash = file.size() - kGuidLength - 1;
  if (file[dash] != '-') return std::nullopt;
  const std::optional<EFI_GUID> guid = host::ParseGuid(file.substr(dash + 1));
  if (!guid) return std::nullopt;
  std::optional<std::u16string> name = host::Utf8ToUcs2(file.substr(0, dash));
  if (!name) return std::nullopt;
  return VariableKey{std::move(*name), *guid};
}

std::optional<std::string> VariableFileName(const VariableKey& key) {
  if (key.Name.empty()) return std::nullopt;
  // A surrogate has no character of its own: its file name would stand for another variable.
  if (std::any_of(key.Name.begin(), key.Name.end(),
                  [](char16_t unit) { return unit == u'/' || IsSurrogate(unit); })) {
    return std::nullopt;
  }
  std::string guid = host::FormatGuid(key.Guid);
  std::transform(guid.begin(), guid.end(), guid.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  std::string file = host::Ucs2ToUtf8(key.Name) + "-" + guid;
  // The limit counts UTF-8 bytes, dash and GUID included, not characters.
  if (file.size() > kMaxFileName) return std::nullopt;
  return file;
}

}  // namespace nvramctl
