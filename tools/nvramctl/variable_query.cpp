/*
 * Lists and reads variables through the driver's services, asking for a size first and passing a
 * large enough buffer afterwards. Listing walks the names and queries each one as it appears,
 * whereas reading fetches a single value. The image serves only to name the store and to bound the
 * enumeration.
 */
#include "variable_query.h"

#include "host/guid_text.h"
#include "host/ucs2_text.h"
#include "services/get_next_variable_name.h"
#include "services/get_variable.h"
#include "store/nvar_record.h"
#include "store/variable_lookup.h"
#include "tool_error.h"

namespace nvramctl {

namespace {

constexpr std::size_t kFirstNameUnits = 16;  // grown on EFI_BUFFER_TOO_SMALL, as callers do

std::string StoreOf(const host::ImageStoreSet& image, const CHAR16* name, const EFI_GUID& guid) {
  VariableStore* store = nullptr;
  // Only the store is wanted, so the other results are passed as null.
  if (!FindVariable(name, &guid, nullptr, nullptr, nullptr, &store, nullptr, nullptr, nullptr)) {
    return "";
  }
  return image.StoreName(store);
}

VariableEntry DescribeVariable(const host::ImageStoreSet& image, std::u16string name,
                               EFI_GUID guid) {
  VariableEntry entry;
  entry.Name = std::move(name);
  entry.Guid = guid;
  // Size 0 and no buffer: the service reports the size (EFI_BUFFER_TOO_SMALL,
  // or EFI_SUCCESS for an empty value) and fills the attributes.
  UINTN size = 0;
  UINT32 attributes = 0;
  const EFI_STATUS status = GetVariable(entry.Name.data(), &guid, &attributes, &size, nullptr);
  entry.Status = status == EFI_BUFFER_TOO_SMALL ? EFI_SUCCESS : status;
  if (!EFI_ERROR(entry.Status)) {
    entry.Attributes = attributes;
    entry.Size = size;
  }
  // The name was moved into the entry, so it has to be taken from there.
  entry.Store = StoreOf(image, entry.Name.c_str(), guid);
  return entry;
}

}  // namespace

std::string VariableLabel(const std::u16string& name, const EFI_GUID& guid) {
  return host::Ucs2ToUtf8(name) + "-" + host::FormatGuid(guid);
}

std::vector<VariableEntry> ListVariables(const host::ImageStoreSet& image) {
  std::vector<VariableEntry> entries;
  // An empty name starts the enumeration; after that, each call finds the previous name and GUID
  // in these same variables.
  std::u16string buffer(kFirstNameUnits, u'\0');
  EFI_GUID guid{};
  // Every variable takes a record of at least NVAR_MIN_SIZE bytes, so a longer
  // enumeration repeats itself.
  const std::size_t limit = image.Bytes().size() / NVAR_MIN_SIZE + 1;
  for (;;) {
    // Set anew each round because the service overwrites it.
    UINTN nameSize = buffer.size() * sizeof(char16_t);
    const EFI_STATUS status = GetNextVariableName(&nameSize, buffer.data(), &guid);
    if (status == EFI_NOT_FOUND) break;
    if (status == EFI_BUFFER_TOO_SMALL) {
      // Without growth the same call would repeat forever.
      if (nameSize <= buffer.size() * sizeof(char16_t)) {
        throw StatusError("GetNextVariableName (size did not grow)", status);
      }
      // Rounds bytes up to whole units: 35 bytes become 18 units.
      buffer.resize((nameSize + 1) / sizeof(char16_t), u'\0');  // keeps the name passed in
      continue;
    }
    if (EFI_ERROR(status)) throw StatusError("GetNextVariableName", status);
    // Tested before adding, so the list never exceeds the limit.
    if (entries.size() == limit)
      throw ToolError(kExitFailure, "GetNextVariableName: the enumeration does not end");
    // Copies up to the terminator only, since the buffer may be longer than the name.
    entries.push_back(DescribeVariable(image, std::u16string(buffer.c_str()), guid));
  }
  return entries;
}

VariableValue ReadVariable(const host::ImageStoreSet& image, const std::u16string& name,
                           const EFI_GUID& guid) {
  VariableValue value;
  value.Name = name;
  value.Guid = guid;
  std::u16string callerName = name;  // the service takes a mutable name
  EFI_GUID callerGuid = guid;
  UINTN size = 0;
  EFI_STATUS status =
      GetVariable(callerName.data(), &callerGuid, &value.Attributes, &size, nullptr);
  // An empty value already succeeds on the first call and leaves Data empty.
  if (status == EFI_BUFFER_TOO_SMALL) {
    value.Data.resize(size);
    status =
        GetVariable(callerName.data(), &callerGuid, &value.Attributes, &size, value.Data.data());
    // Trims the buffer to the size the second call reported.
    value.Data.resize(size);
  }
  // Covers both calls, so a value that failed to read is never returned.
  if (EFI_ERROR(status)) throw StatusError(VariableLabel(name, guid), status);
  value.Store = StoreOf(image, callerName.c_str(), guid);
  return value;
}

}  // namespace nvramctl
