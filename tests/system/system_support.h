// Shared pieces of the system tests: what the driver reports through its read
// services (every variable, by GetNextVariableName and GetVariable), a plain
// model of what it should report, and the comparison of the two.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "services/get_next_variable_name.h"
#include "services/get_variable.h"
#include "store/name_cache.h"
#include "store/store_state.h"
#include "store/variable_lookup.h"
#include "tests/services/support/write_machine.h"

namespace nvtest::system {

struct VarKey {
  std::u16string Name;
  EFI_GUID Guid;
  bool operator<(const VarKey& other) const {
    if (Name != other.Name) return Name < other.Name;
    return std::memcmp(&Guid, &other.Guid, sizeof(EFI_GUID)) < 0;
  }
  bool operator==(const VarKey& other) const {
    return Name == other.Name && std::memcmp(&Guid, &other.Guid, sizeof(EFI_GUID)) == 0;
  }
};

struct VarValue {
  UINT32 Attributes = 0;  // as GetVariable reports them
  Bytes Data;
  bool operator==(const VarValue&) const = default;
};

using Model = std::map<VarKey, VarValue>;

inline std::string GuidText(const EFI_GUID& guid) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X", guid.Data1, guid.Data2, guid.Data3);
  return text;
}

inline std::string KeyText(const VarKey& key) { return Narrow(key.Name) + "/" + GuidText(key.Guid); }

// Every variable the driver reports: a full GetNextVariableName walk, each
// name read with GetVariable. Walk errors, names reported twice and names that
// do not read back are added to `problems`.
inline Model ReadDriver(std::string& problems) {
  Model seen;
  std::u16string name(512, u'\0');
  EFI_GUID guid{};
  for (int steps = 0;; ++steps) {
    if (steps > 1000) {
      problems += "the walk does not end\n";
      break;
    }
    UINTN size = name.size() * sizeof(CHAR16);
    const EFI_STATUS status = GetNextVariableName(&size, name.data(), &guid);
    if (status == EFI_NOT_FOUND) break;
    if (status != EFI_SUCCESS) {
      problems += "GetNextVariableName: " + StatusText(status) + "\n";
      break;
    }
    const VarKey key{std::u16string(name.c_str()), guid};
    UINT32 attributes = 0;
    UINTN dataSize = 0;
    EFI_STATUS read = GetVariable(name.data(), &guid, nullptr, &dataSize, nullptr);
    Bytes data(dataSize + 1);
    if (read == EFI_BUFFER_TOO_SMALL || read == EFI_SUCCESS) {
      read = GetVariable(name.data(), &guid, &attributes, &dataSize, data.data());
    }
    if (read != EFI_SUCCESS) {
      problems += "walked " + KeyText(key) + " does not read: " + StatusText(read) + "\n";
      continue;
    }
    data.resize(dataSize);
    if (!seen.emplace(key, VarValue{attributes, std::move(data)}).second) {
      problems += "walk reports " + KeyText(key) + " twice\n";
    }
  }
  return seen;
}

// One line per variable in which `actual` and `expected` differ.
inline std::string Differences(const Model& actual, const Model& expected) {
  std::string out;
  for (const auto& [key, value] : expected) {
    const auto found = actual.find(key);
    if (found == actual.end()) {
      out += "  missing " + KeyText(key) + "\n";
    } else if (!(found->second == value)) {
      out += "  " + KeyText(key) + ": attributes " + std::to_string(found->second.Attributes) +
             " size " + std::to_string(found->second.Data.size()) + ", expected attributes " +
             std::to_string(value.Attributes) + " size " + std::to_string(value.Data.size()) + "\n";
    }
  }
  for (const auto& [key, value] : actual) {
    if (expected.count(key) == 0) out += "  unexpected " + KeyText(key) + "\n";
  }
  return out;
}

// GetVariable of every model entry agrees with the model, and nothing else is
// reported; the walk's findings are checked separately by ReadDriver.
inline std::string DirectReadProblems(const Model& expected) {
  std::string out;
  for (const auto& [key, value] : expected) {
    std::u16string name = key.Name;
    EFI_GUID guid = key.Guid;
    UINT32 attributes = 0;
    UINTN size = value.Data.size() + 16;
    Bytes data(size);
    const EFI_STATUS status = GetVariable(name.data(), &guid, &attributes, &size, data.data());
    data.resize(status == EFI_SUCCESS ? size : 0);
    if (status != EFI_SUCCESS) {
      out += "  GetVariable " + KeyText(key) + ": " + StatusText(status) + "\n";
    } else if (!(VarValue{attributes, data} == value)) {
      out += "  GetVariable " + KeyText(key) + " differs from the model\n";
    }
  }
  return out;
}

// Every variable of `model`, and each name with a character changed (absent),
// looked up through the name cache and by scanning: a line per disagreement.
inline std::string CacheDisagreements(const Model& model) {
  if (!NameCachePresent()) return "  no name cache\n";
  struct Found {
    bool Present;
    NvarRecord* Head;
    VariableStore* Store;
    bool operator==(const Found&) const = default;
  };
  auto find = [](const std::u16string& name, const EFI_GUID& guid) {
    Found f{false, nullptr, nullptr};
    f.Present = FindVariable(name.c_str(), &guid, nullptr, &f.Head, nullptr, &f.Store, nullptr,
                             nullptr, nullptr);
    return f;
  };
  std::string out;
  for (const auto& [key, value] : model) {
    std::u16string absent = key.Name;
    absent.back() = static_cast<char16_t>(absent.back() ^ 0x40);
    for (const std::u16string& name : {key.Name, absent}) {
      const Found cached = find(name, key.Guid);
      const NameCache saved = gStoreState.Names;
      gStoreState.Names = {};
      const Found scanned = find(name, key.Guid);
      gStoreState.Names = saved;
      if (!(cached == scanned)) out += "  the cache disagrees with a scan on " + Narrow(name) + "\n";
    }
  }
  return out;
}

}  // namespace nvtest::system
