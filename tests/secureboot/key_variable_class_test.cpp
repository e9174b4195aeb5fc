// Which names and GUIDs are key variables, and of which class.
#include <gtest/gtest.h>

#include <string>

#include "secureboot/key_variable_class.h"
#include "tests/support/store_fixture.h"
#include "uefi/guids.h"

namespace {

// Runs a table of name and GUID pairs through ClassifyKeyVariable and compares each answer with
// the class its row expects. Near misses (wrong case, one character too few or too many, another
// GUID) sit beside the exact names, so a looser match would fail here. kOwnGuid serves as a vendor
// GUID that is neither the global nor the database one.
constexpr EFI_GUID kOwnGuid = MakeGuid("6F1B4F52-2A0C-4F0E-9B7A-3C5D8E9F0A11");

struct ClassCase {
  const char16_t* Name;
  EFI_GUID Guid;
  KeyVariableClass Expected;
};

TEST(KeyVariableClassTest, NamesAndGuidsGiveTheirClass) {
  // OsRecoveryOrder counts only under the global GUID, while OsRecovery with a number counts under
  // kOwnGuid too. The number must be exactly four hex digits in upper case: 09AF passes, but 001,
  // 00001, 00ff and 00G0 fall back to private.
  const ClassCase cases[] = {
      {u"PK", EFI_GLOBAL_VARIABLE, KEY_CLASS_PLATFORM_KEY},
      {u"KEK", EFI_GLOBAL_VARIABLE, KEY_CLASS_KEY_EXCHANGE_KEY},
      {u"db", EFI_IMAGE_SECURITY_DATABASE_GUID, KEY_CLASS_SIGNATURE_DATABASE},
      {u"dbx", EFI_IMAGE_SECURITY_DATABASE_GUID, KEY_CLASS_SIGNATURE_DATABASE},
      {u"dbr", EFI_IMAGE_SECURITY_DATABASE_GUID, KEY_CLASS_SIGNATURE_DATABASE},
      {u"AnyName", EFI_IMAGE_SECURITY_DATABASE_GUID, KEY_CLASS_SIGNATURE_DATABASE},
      // The database GUID is tested first: its own "PK" is a database.
      {u"PK", EFI_IMAGE_SECURITY_DATABASE_GUID, KEY_CLASS_SIGNATURE_DATABASE},
      {u"OsRecoveryOrder", EFI_GLOBAL_VARIABLE, KEY_CLASS_OS_RECOVERY},
      {u"OsRecoveryOrder", kOwnGuid, KEY_CLASS_PRIVATE},
      {u"OsRecovery0000", EFI_GLOBAL_VARIABLE, KEY_CLASS_OS_RECOVERY},
      {u"OsRecoveryFFFF", kOwnGuid, KEY_CLASS_OS_RECOVERY},
      {u"OsRecovery09AF", kOwnGuid, KEY_CLASS_OS_RECOVERY},
      {u"OsRecovery", EFI_GLOBAL_VARIABLE, KEY_CLASS_PRIVATE},
      {u"OsRecovery001", EFI_GLOBAL_VARIABLE, KEY_CLASS_PRIVATE},
      {u"OsRecovery00001", EFI_GLOBAL_VARIABLE, KEY_CLASS_PRIVATE},
      {u"OsRecovery00ff", EFI_GLOBAL_VARIABLE, KEY_CLASS_PRIVATE},
      {u"OsRecovery00G0", EFI_GLOBAL_VARIABLE, KEY_CLASS_PRIVATE},
      {u"osRecovery0000", EFI_GLOBAL_VARIABLE, KEY_CLASS_PRIVATE},
      {u"PK", kOwnGuid, KEY_CLASS_PRIVATE},
      {u"PKDefault", EFI_GLOBAL_VARIABLE, KEY_CLASS_PRIVATE},
      {u"P", EFI_GLOBAL_VARIABLE, KEY_CLASS_PRIVATE},
      {u"KEKX", EFI_GLOBAL_VARIABLE, KEY_CLASS_PRIVATE},
      {u"pk", EFI_GLOBAL_VARIABLE, KEY_CLASS_PRIVATE},
      {u"", EFI_GLOBAL_VARIABLE, KEY_CLASS_PRIVATE},
  };
  for (const ClassCase& c : cases) {
    // Exactly as long as the name: a read past the terminator would show.
    std::u16string name = c.Name;
    // A mismatch does not stop the loop. The message gives only the name, so rows that share one,
    // such as the three for PK, are told apart by the expected class.
    EXPECT_EQ(ClassifyKeyVariable(name.c_str(), &c.Guid), c.Expected)
        << nvtest::Narrow(name);
  }
}

}  // namespace
