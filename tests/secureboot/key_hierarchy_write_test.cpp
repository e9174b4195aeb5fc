// The secure boot key variables written through SetVariable: without a
// signature in Setup mode, then PK signing PK and KEK, KEK or PK signing the
// signature databases, and an append to "db" dropping the signatures it
// holds already; the signature lists they carry checked before they are stored.
#include <gtest/gtest.h>

#include "tests/secureboot/auth_write_fixture.h"

namespace sbtest {
namespace {

using KeyHierarchyWriteTest = AuthWriteTest;

// Set with Unsigned fixes the time stamp of a write, which SetUnsigned does not take as an
// argument. After a first KEK dated September, a write dated August and one with the very same
// time are both refused, so a stamp must be strictly later. Enrolling PK comes last because it
// changes the mode the earlier writes depend on.
TEST_F(KeyHierarchyWriteTest, SetupModeTakesKeysWithoutASignatureButWithAFreshTime) {
  ASSERT_NO_FATAL_FAILURE(BootInSetupMode());
  const Bytes kek = X509List({&Keys().KekAuthority});
  const Bytes late = Time(2025, 9, 1);
  ASSERT_EQ(Set(u"KEK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, Unsigned(late, kek)), EFI_SUCCESS);
  EXPECT_EQ(Get(u"KEK", EFI_GLOBAL_VARIABLE), kek);
  EXPECT_EQ(Set(u"KEK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, Unsigned(Time(2025, 8, 1), HashList({1}))),
            EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Set(u"KEK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, Unsigned(late, HashList({1}))),
            EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Get(u"KEK", EFI_GLOBAL_VARIABLE), kek);
  // The PK itself, which ends Setup mode.
  ASSERT_EQ(SetUnsigned(u"PK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, X509List({&Keys().PlatformKey})),
            EFI_SUCCESS);
  EXPECT_EQ(gSecureBoot.SecureBootState, SECURE_BOOT_USER);
  EXPECT_EQ(StoredMode(), Bytes{SECURE_BOOT_USER});
}

TEST_F(KeyHierarchyWriteTest, KeyVariablesMustBeNonVolatile) {
  ASSERT_NO_FATAL_FAILURE(BootInSetupMode());
  const UINT32 volatileAuth = kBsRt | kTimeBased;
  // Only the refusal is checked here, not its exact status, unlike the next line.
  EXPECT_NE(SetUnsigned(u"KEK", EFI_GLOBAL_VARIABLE, volatileAuth, HashList({1})), EFI_SUCCESS);
  EXPECT_EQ(SetUnsigned(u"OsRecovery0001", kOwnGuid, volatileAuth, {1, 2}), EFI_INVALID_PARAMETER);
  // The same name and payload succeed once the variable is non-volatile, so the attributes alone
  // caused the refusal above.
  EXPECT_EQ(SetUnsigned(u"OsRecovery0001", kOwnGuid, kAuthNvBsRt, {1, 2}), EFI_SUCCESS);
}

// The refused writes come first, so the missing KEK shows that neither stored anything. The PK
// then signs the same payload and it is stored.
TEST_F(KeyHierarchyWriteTest, OnceThePlatformKeyIsEnrolledItSignsKek) {
  ASSERT_NO_FATAL_FAILURE(BootAndEnrolPlatformKey());
  const AuthKeys& keys = Keys();
  const Bytes kek = X509List({&keys.KekAuthority});
  EXPECT_EQ(SetUnsigned(u"KEK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, kek), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(SetSigned(u"KEK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, kek, keys.Other),
            EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Get(u"KEK", EFI_GLOBAL_VARIABLE), std::nullopt);
  ASSERT_EQ(SetSigned(u"KEK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, kek, keys.PlatformKey), EFI_SUCCESS);
  EXPECT_EQ(Get(u"KEK", EFI_GLOBAL_VARIABLE), kek);
  // A KEK does not sign KEK.
  EXPECT_EQ(SetSigned(u"KEK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, X509List({&keys.Other}),
                      keys.KekSigner),
            EFI_SECURITY_VIOLATION);
  // Signed over other attributes than those of the write.
  EXPECT_EQ(Set(u"KEK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt,
                Signed(u"KEK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt | kAppend, NextTime(), kek,
                       keys.PlatformKey)),
            EFI_SECURITY_VIOLATION);
  // The PK replaces itself only with its own signature.
  EXPECT_EQ(SetSigned(u"PK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, X509List({&keys.Other}), keys.Other),
            EFI_SECURITY_VIOLATION);
  EXPECT_EQ(SetSigned(u"PK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, X509List({&keys.PlatformKey}),
                      keys.PlatformKey),
            EFI_SUCCESS);
}

// An empty payload asks for deletion. The attempts with another key and with no signature must
// leave the mode at user, and only then does the deletion signed by the PK succeed, as it removes
// the key the other attempts are checked against.
TEST_F(KeyHierarchyWriteTest, OnlyThePlatformKeyDeletesItselfAndSetupModeFollows) {
  ASSERT_NO_FATAL_FAILURE(BootAndEnrolPlatformKey());
  EXPECT_EQ(SetSigned(u"PK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, {}, Keys().Other),
            EFI_SECURITY_VIOLATION);
  EXPECT_EQ(SetUnsigned(u"PK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, {}), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(gSecureBoot.SecureBootState, SECURE_BOOT_USER);
  ASSERT_EQ(SetSigned(u"PK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, {}, Keys().PlatformKey), EFI_SUCCESS);
  EXPECT_EQ(Get(u"PK", EFI_GLOBAL_VARIABLE), std::nullopt);
  EXPECT_EQ(gSecureBoot.SecureBootState, SECURE_BOOT_SETUP);
  // The SetupMode variable must follow the internal state, not just the state block.
  EXPECT_EQ(SetupMode(), Bytes{1});
  // Setup mode again: KEK needs no signature.
  EXPECT_EQ(SetUnsigned(u"KEK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, HashList({1})), EFI_SUCCESS);
}

// KEK holds the certificate of an authority, and KekSigner is a key that the authority issued, so
// acceptance here runs through a certificate chain. The platform key is accepted directly.
TEST_F(KeyHierarchyWriteTest, SignatureDatabasesAreSignedByKekOrByThePlatformKey) {
  ASSERT_NO_FATAL_FAILURE(BootWithKek());
  const AuthKeys& keys = Keys();
  struct Case {
    const char* What;
    const Identity* Signer;
    EFI_STATUS Status;
  };
  const Case cases[] = {
      {"a signer that a KEK certificate issued", &keys.KekSigner, EFI_SUCCESS},
      {"the platform key", &keys.PlatformKey, EFI_SUCCESS},
      {"a key in neither", &keys.Other, EFI_SECURITY_VIOLATION},
      {"a private variable's signer", &keys.First, EFI_SECURITY_VIOLATION},
  };
  std::uint8_t tag = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Each row writes a different hash, so the value read back cannot be left over from an earlier
    // row.
    const Bytes db = HashList({++tag});
    EXPECT_EQ(SetSigned(u"db", kImageSecurity, kAuthNvBsRt, db, *c.Signer), c.Status);
    if (c.Status == EFI_SUCCESS) {
      EXPECT_EQ(Get(u"db", kImageSecurity), db);
    }
    EXPECT_EQ(SetSigned(u"dbx", kImageSecurity, kAuthNvBsRt, db, *c.Signer), c.Status);
  }
}

// The same signer is tried before and after its certificate enters dbr, so its acceptance comes
// from dbr alone. The dbr write is itself signed by a KEK signer, like the other signature
// databases.
TEST_F(KeyHierarchyWriteTest, OsRecoveryVariablesAreSignedByDbrKekOrThePlatformKey) {
  ASSERT_NO_FATAL_FAILURE(BootWithKek());
  const AuthKeys& keys = Keys();
  EXPECT_EQ(SetSigned(u"OsRecovery0000", kOwnGuid, kAuthNvBsRt, {1}, keys.First),
            EFI_SECURITY_VIOLATION);
  ASSERT_EQ(SetSigned(u"dbr", kImageSecurity, kAuthNvBsRt, X509List({&keys.First}), keys.KekSigner),
            EFI_SUCCESS);
  // Each signer in turn replaces the same variable, which shows that a later write need not come
  // from the signer of the previous one.
  for (const Identity* signer : {&keys.First, &keys.KekSigner, &keys.PlatformKey}) {
    EXPECT_EQ(SetSigned(u"OsRecovery0000", kOwnGuid, kAuthNvBsRt, {2}, *signer), EFI_SUCCESS);
  }
  EXPECT_EQ(SetSigned(u"OsRecoveryOrder", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, {0, 0}, keys.Other),
            EFI_SECURITY_VIOLATION);
  // Their payload is no signature list.
  EXPECT_EQ(SetSigned(u"OsRecovery0000", kOwnGuid, kAuthNvBsRt, {3, 4, 5}, keys.First), EFI_SUCCESS);
}

// A PK is enrolled, so an unsigned KEK would normally be refused; the granted setup access is what
// lets it through. VendorKeys must read 0 after such a write.
TEST_F(KeyHierarchyWriteTest, SetupKeyManagementWritesKeysWithoutASignature) {
  ASSERT_NO_FATAL_FAILURE(BootAndEnrolPlatformKey());
  ASSERT_NO_FATAL_FAILURE(GrantSetupAccess());
  const Bytes kek = X509List({&Keys().KekAuthority});
  EXPECT_EQ(SetUnsigned(u"KEK", EFI_GLOBAL_VARIABLE, kAuthNvBsRt, kek), EFI_SUCCESS);
  EXPECT_EQ(Get(u"KEK", EFI_GLOBAL_VARIABLE), kek);
  EXPECT_EQ(Get(u"VendorKeys", EFI_GLOBAL_VARIABLE), Bytes{0});
}

TEST_F(KeyHierarchyWriteTest, TheSignatureListsOfAKeyAreCheckedBeforeTheyAreStored) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());  // User mode without a PK: no signatures needed
  const Bytes certificate = Der(Keys().Other);
  Bytes malformed = certificate;
  // A DER certificate begins with the SEQUENCE tag 0x30. Changing it to 0x31, a SET, spoils the
  // outermost element and leaves the length as it was.
  malformed[0] = 0x31;
  struct Case {
    const char* What;
    Bytes Payload;
    EFI_STATUS Status;
  };
  // Statuses differ by kind: bad content gives EFI_INVALID_PARAMETER, while a list that claims 200
  // bytes with only its header present gives EFI_SECURITY_VIOLATION. A short tail is accepted and
  // stored with the rest, since the value read back must equal the whole payload.
  const Case cases[] = {
      {"a malformed first certificate",
       sigtest::SignatureList(EFI_CERT_X509_GUID, {malformed, certificate}), EFI_INVALID_PARAMETER},
      {"a malformed second certificate is not read",
       sigtest::SignatureList(EFI_CERT_X509_GUID, {certificate, malformed}), EFI_SUCCESS},
      {"an unknown signature type",
       sigtest::SignatureList(MakeGuid("826CA512-CF10-4AC9-B187-BE01496631BD"), {Bytes(32, 1)}),
       EFI_INVALID_PARAMETER},
      {"a first list longer than the payload", sigtest::ListHeader(EFI_CERT_SHA256_GUID, 200, 0, 48),
       EFI_SECURITY_VIOLATION},
      {"a short tail after a whole list", sigtest::Concat({HashList({1}), Bytes(10, 0)}), EFI_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Taken anew for each row, because accepted rows change the flash. A refused write must leave
    // it identical byte for byte.
    const Bytes before = FlashNow();
    EXPECT_EQ(StatusText(SetUnsigned(u"db", kImageSecurity, kAuthNvBsRt, c.Payload)),
              StatusText(c.Status));
    if (c.Status != EFI_SUCCESS) {
      EXPECT_EQ(FlashNow(), before);
    } else {
      EXPECT_EQ(Get(u"db", kImageSecurity), c.Payload);
    }
  }
}

TEST_F(KeyHierarchyWriteTest, AnAppendToDbDropsTheSignaturesItHolds) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  constexpr UINT32 append = kAuthNvBsRt | kAppend;
  const Bytes stored = sigtest::Concat({HashList({1}), HashList({2, 3})});
  ASSERT_EQ(SetUnsigned(u"db", kImageSecurity, kAuthNvBsRt, stored), EFI_SUCCESS);
  const UINT64 storedStamp = StoredStamp(u"db", kImageSecurity);

  // One present signature, under another owner: its list is left out.
  Bytes present = HashList({3});
  // Byte 28 is the first after the list header, so it belongs to the owner GUID. The hash stays
  // the same and must still count as present.
  present[28] ^= 0xFF;
  ASSERT_EQ(SetUnsigned(u"db", kImageSecurity, append, sigtest::Concat({present, HashList({4})})),
            EFI_SUCCESS);
  Bytes expected = sigtest::Concat({stored, HashList({4})});
  EXPECT_EQ(Get(u"db", kImageSecurity), expected);
  // Three entries of which one is present keep the other two.
  ASSERT_EQ(SetUnsigned(u"db", kImageSecurity, append, HashList({5, 2, 6})), EFI_SUCCESS);
  expected = sigtest::Concat({expected, HashList({5, 6})});
  EXPECT_EQ(Get(u"db", kImageSecurity), expected);

  // Nothing new and an older time: SetVariable succeeds and stores nothing.
  const Bytes before = FlashNow();
  const UINT64 latest = StoredStamp(u"db", kImageSecurity);
  EXPECT_GT(latest, storedStamp);
  // Hash 1 is in the first stored list. The whole flash is compared, so not even a rewrite of the
  // same value would pass.
  EXPECT_EQ(Set(u"db", kImageSecurity, append, Unsigned(Time(2024, 1, 1), HashList({1}))),
            EFI_SUCCESS);
  EXPECT_EQ(FlashNow(), before);
  // Nothing new but a newer time: only the stamp moves on.
  const Bytes newer = NextTime();
  // Hash 2 comes from the original write and hash 5 from an earlier append, so signatures that
  // were appended also count as present.
  EXPECT_EQ(Set(u"db", kImageSecurity, append, Unsigned(newer, HashList({2, 5}))), EFI_SUCCESS);
  EXPECT_EQ(Get(u"db", kImageSecurity), expected);
  EXPECT_EQ(StoredStamp(u"db", kImageSecurity), Seconds(newer));
}

// A dbx of a thousand hashes and an append of three hundred, most of them
// present: the result is the new ones, in order.
TEST_F(KeyHierarchyWriteTest, ALargeAppendToDbxKeepsOnlyNewHashes) {
  ASSERT_NO_FATAL_FAILURE(MakeAndBoot());
  // The number is split over two bytes, low byte first: 1000 is 0x03E8 and gives 0xE8, 0x03. One
  // byte alone would repeat after 256 hashes.
  auto hash = [](int n) {
    Bytes h(32, 0x5A);
    h[0] = static_cast<std::uint8_t>(n);
    h[1] = static_cast<std::uint8_t>(n >> 8);
    return h;
  };
  std::vector<Bytes> storedHashes, addedHashes, newHashes;
  for (int i = 0; i < 1000; ++i) storedHashes.push_back(hash(i));
  for (int i = 0; i < 300; ++i) {
    // Every fifth hash is new, from 5000 to 5295, which makes 60. The other 240 are multiples of 3
    // up to 299 * 3 = 897 and so are already among the 1000 stored.
    const int n = i % 5 == 0 ? 5000 + i : i * 3;
    addedHashes.push_back(hash(n));
    if (n >= 1000) newHashes.push_back(hash(n));
  }
  const Bytes stored = sigtest::SignatureList(EFI_CERT_SHA256_GUID, storedHashes);
  ASSERT_EQ(SetUnsigned(u"dbx", kImageSecurity, kAuthNvBsRt, stored), EFI_SUCCESS);
  ASSERT_EQ(SetUnsigned(u"dbx", kImageSecurity, kAuthNvBsRt | kAppend,
                        sigtest::SignatureList(EFI_CERT_SHA256_GUID, addedHashes)),
            EFI_SUCCESS);
  // The 60 new hashes must follow the stored list as a second list in the order they were sent.
  EXPECT_EQ(Get(u"dbx", kImageSecurity),
            sigtest::Concat({stored, sigtest::SignatureList(EFI_CERT_SHA256_GUID, newHashes)}));
  // The append must have returned any scratch slots it took.
  EXPECT_EQ(gStateBlock.ScratchSlotsTaken, 0);
}

}  // namespace
}  // namespace sbtest
