/*
 * Holds the expected or actual contents of a store as a map from GUID and name to value, and fills
 * such a map from a real store. ReadStore walks the store's own enumeration and reads each
 * reported record back, so its result can be compared with models built by Set and Erase. Compare
 * then sorts the result into old, new or neither, and Describe puts the differences into words.
 * The models carry no record order; RecordOrder reads that separately.
 */
#include "tests/crash/variable_model.h"

#include <cstring>

#include "store/record_match.h"
#include "store/record_read.h"
#include "store/store_enumeration.h"
#include "store/variable_auth_info.h"
#include "tests/support/store_fixture.h"

namespace crash {

// The GUID comes first with its fixed 16 bytes, so no separator is needed: u"db" gives a key of 16
// + 4 = 20 bytes. The key is binary and may hold zeros, so messages use the entry's Id instead.
std::string StoreModel::Key(const std::u16string& name, const EFI_GUID& guid) {
  std::string key(reinterpret_cast<const char*>(&guid), sizeof guid);
  key.append(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(char16_t));
  return key;
}

// Replaces the whole entry if there is one. The reference leads into the model, so a caller can
// alter the stored value through it until the entry is erased.
VariableValue& StoreModel::Set(const std::u16string& name, const EFI_GUID& guid,
                               const VariableValue& value) {
  Entry& entry = entries_[Key(name, guid)];
  entry = Entry{VariableName{name, guid}, value};
  return entry.Value;
}

// Returns false and keeps the first value if the variable is already there, which is how ReadStore
// notices duplicates.
bool StoreModel::Insert(const std::u16string& name, const EFI_GUID& guid, VariableValue&& value) {
  return entries_.try_emplace(Key(name, guid), Entry{VariableName{name, guid}, std::move(value)}).second;
}

void StoreModel::Erase(const std::u16string& name, const EFI_GUID& guid) {
  entries_.erase(Key(name, guid));
}

// The pointer leads into the model: a later Set of the same variable changes what it shows, and
// Erase leaves it dangling.
const VariableValue* StoreModel::Find(const std::u16string& name, const EFI_GUID& guid) const {
  auto it = entries_.find(Key(name, guid));
  return it == entries_.end() ? nullptr : &it->second.Value;
}

std::vector<VariableName> StoreModel::Names() const {
  std::vector<VariableName> names;
  for (const auto& [key, entry] : entries_) names.push_back(entry.Id);
  return names;
}

// This object is the expected side. The first loop finds missing and differing variables, the
// second those that only the actual side has.
void StoreModel::Describe(const StoreModel& actual, std::string& out) const {
  auto label = [](const VariableName& id) {
    return nvtest::Narrow(id.Name) + " " + nvtest::GuidText(id.Guid);
  };
  for (const auto& [key, entry] : entries_) {
    auto it = actual.entries_.find(key);
    if (it == actual.entries_.end()) {
      out += "  missing: " + label(entry.Id) + "\n";
    } else if (!(it->second.Value == entry.Value)) {
      // Only sizes and attributes are printed, so two 16-byte values with different bytes, or
      // values that differ just in their stamp, show equal numbers.
      const VariableValue& a = it->second.Value;
      out += "  differs: " + label(entry.Id) + " (" + std::to_string(a.Data.size()) + " bytes, attributes " +
             std::to_string(a.Attributes) + "; expected " + std::to_string(entry.Value.Data.size()) +
             " bytes, attributes " + std::to_string(entry.Value.Attributes) + ")\n";
    }
  }
  for (const auto& [key, entry] : actual.entries_) {
    if (entries_.find(key) == entries_.end()) out += "  unexpected: " + label(entry.Id) + "\n";
  }
}

// A variable that fails to read back is left out of the model and reported in problems, which may
// be null. The walk moves the store's EnumCursor.
StoreModel ReadStore(VariableStore* store, std::string* problems) {
  StoreModel model;
  // Longer names than this are not in any sample.
  std::vector<CHAR16> name(256, 0);
  // The empty name starts the enumeration; after that, name and guid carry each result into the
  // next call and must not be changed in between.
  EFI_GUID guid{};
  auto problem = [&](const std::string& text) {
    if (problems != nullptr) *problems += "  " + text + "\n";
  };
  for (;;) {
    // Set anew for each call because the call uses it for both the buffer size and the returned
    // name size. Any status but success ends the walk.
    UINTN nameSize = name.size() * sizeof(CHAR16);
    if (GetNextVariableInStore(&nameSize, name.data(), &guid, store) != EFI_SUCCESS) break;
    const std::u16string id(reinterpret_cast<const char16_t*>(name.data()));

    // The record the enumeration reported, read as GetVariable reads it.
    NvarRecord* head = store->EnumCursor;
    UINTN storedNameSize = 0;
    VariableValue value;
    UINTN size = 0;
    // The first read has no buffer and only asks for the size; EFI_BUFFER_TOO_SMALL then leads to
    // the real read. The record is matched by name first because reading its data needs the stored
    // name size.
    EFI_STATUS status = MatchRecord(head, name.data(), &guid, &storedNameSize, store)
                            ? ReadRecordData(head, storedNameSize, &value.Attributes, &size, nullptr, store)
                            : EFI_NOT_FOUND;
    if (status == EFI_BUFFER_TOO_SMALL) {
      value.Data.resize(size);
      status = ReadRecordData(head, storedNameSize, &value.Attributes, &size, value.Data.data(), store);
    }
    if (status != EFI_SUCCESS) {
      problem("does not read back: " + nvtest::Narrow(id) + " " + nvtest::StatusText(status));
      continue;
    }
    value.Data.resize(size);
    // Without this flag the stamp and digest keep their initial values.
    if ((head->Flags & NVAR_AUTH_WRITE) != 0) {
      VariableAuthInfo info{};
      GetVariableAuthInfo(head, store, &info);
      std::memcpy(value.AuthStamp.data(), info.AuthStamp, AUTH_STAMP_SIZE);
      std::memcpy(value.AuthDigest.data(), info.AuthDigest, AUTH_DIGEST_SIZE);
    }
    if (!model.Insert(id, guid, std::move(value))) problem("reported twice: " + nvtest::Narrow(id));
  }
  return model;
}

// Lists names as the enumeration reports them, without reading data or dropping duplicates.
std::vector<VariableName> RecordOrder(VariableStore* store) {
  std::vector<VariableName> order;
  std::vector<CHAR16> name(256, 0);
  EFI_GUID guid{};
  for (;;) {
    UINTN nameSize = name.size() * sizeof(CHAR16);
    if (GetNextVariableInStore(&nameSize, name.data(), &guid, store) != EFI_SUCCESS) break;
    order.push_back(VariableName{reinterpret_cast<const char16_t*>(name.data()), guid});
  }
  return order;
}

// Old is tested first, so a write that changes nothing counts as Old.
Match Compare(const StoreModel& actual, const StoreModel& old, const StoreModel& updated) {
  if (actual == old) return Match::Old;
  if (actual == updated) return Match::New;
  return Match::Neither;
}

}  // namespace crash
