// What a store should hold, variable by variable, and what it does hold: the
// crash tests compare the two after every cut.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "store/variable_store.h"
#include "tests/support/image_builder.h"

namespace crash {

using nvtest::Bytes;
using Stamp = std::array<UINT8, 8>;
using Digest = std::array<UINT8, 32>;

struct VariableValue {
  UINT32 Attributes = 0;  // as GetVariable reports them
  Bytes Data;
  Stamp AuthStamp{};    // authenticated variables only: the current record's stamp
  Digest AuthDigest{};  // authenticated variables only: the head record's digest

  bool operator==(const VariableValue&) const = default;
};

struct VariableName {
  std::u16string Name;
  EFI_GUID Guid;
};

// Every variable of a store, keyed by name and GUID.
class StoreModel {
 public:
  VariableValue& Set(const std::u16string& name, const EFI_GUID& guid, const VariableValue& value);
  // Adds a variable not yet present; false (and no change) when it is.
  bool Insert(const std::u16string& name, const EFI_GUID& guid, VariableValue&& value);
  void Erase(const std::u16string& name, const EFI_GUID& guid);
  const VariableValue* Find(const std::u16string& name, const EFI_GUID& guid) const;
  std::vector<VariableName> Names() const;
  std::size_t Count() const { return entries_.size(); }

  bool operator==(const StoreModel&) const = default;

  // Adds one "problem" line to `out` for every variable that differs.
  void Describe(const StoreModel& actual, std::string& out) const;

 private:
  struct Entry {
    VariableName Id;
    VariableValue Value;
    bool operator==(const Entry& other) const { return Value == other.Value; }
  };
  static std::string Key(const std::u16string& name, const EFI_GUID& guid);
  std::map<std::string, Entry> entries_;
};

// Enumerates `store` and reads every variable (value, attributes, stamp and
// digest). A variable reported twice, or one that does not read back, is
// added to `problems`.
StoreModel ReadStore(VariableStore* store, std::string* problems = nullptr);

// The store's variables in record order, as enumeration reports them.
std::vector<VariableName> RecordOrder(VariableStore* store);

// Which of the expected states a store is in.
enum class Match { Old, New, Neither };
Match Compare(const StoreModel& actual, const StoreModel& old, const StoreModel& updated);

}  // namespace crash
