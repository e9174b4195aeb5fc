// ValidateSignatureLists: each check of a list, the walk's end at a list or a
// tail that the payload does not hold whole, and the first certificate of an
// X.509 list read with the arena emptied before and after.
#include <gtest/gtest.h>

#include "secureboot/signature_lists.h"
#include "tests/secureboot/parser_fixture.h"
#include "tests/secureboot/signature_list_builder.h"
#include "tests/support/test_pki.h"
#include "uefi/efi_status_names.h"

namespace {

using sigtest::Bytes;
using sigtest::Concat;
using sigtest::Entry;
using sigtest::Hash;
using sigtest::List;
using sigtest::Owner;

// Turns a status into text so that a failed comparison prints names instead of numbers. A null
// pointer cannot build a std::string, so a status without a name becomes "?".
std::string Name(EFI_STATUS status) {
  const char* name = EfiStatusToString(status);
  return name != nullptr ? name : "?";
}

class SignatureListsTest : public certtest::ArenaTest {
 protected:
  EFI_STATUS Validate(const Bytes& payload) {
    const certtest::ExactBuffer exact(payload);
    return ValidateSignatureLists(exact.Data(), exact.Size());
  }

  // The arena is empty: its first block starts the area again.
  void ExpectArenaEmpty() {
    void* block = ArenaAllocate(1);
    EXPECT_EQ(block, AreaStart());
    // The probe is a block too; without this reset it would stay in the arena for whatever runs
    // next.
    ArenaReset();
  }

  // Made at the first call and kept, so later calls give the same bytes and the same length. The
  // tests use that length to make filler entries exactly as large as the real certificate.
  static const Bytes& Certificate() {
    static const Bytes der = [] {
      const test_pki::Identity root = test_pki::MakeRoot("signature list test");
      return test_pki::CertificateDer(*root.Certificate);
    }();
    return der;
  }
};

List Sha(std::uint8_t tag) { return List{.Entries = {Entry{Owner(1), Hash(tag)}}}; }

// SignatureSize is taken from the first certificate alone, so the certificates of one list need
// equal lengths for the list to divide evenly.
List X509(std::vector<Bytes> certificates) {
  List list{.Type = EFI_CERT_X509_GUID};
  for (Bytes& certificate : certificates) list.Entries.push_back(Entry{Owner(2), std::move(certificate)});
  return list;
}

TEST_F(SignatureListsTest, EachTypeOfTheTableIsAccepted) {
  const EFI_GUID accepted[] = {
      EFI_CERT_X509_SHA256_GUID,    EFI_CERT_X509_SHA384_GUID,  EFI_CERT_X509_SHA512_GUID,
      EFI_CERT_SHA256_GUID,         EFI_CERT_RSA2048_GUID,      EFI_CERT_RSA2048_SHA256_GUID,
      EFI_CERT_RSA2048_SHA1_GUID,   EFI_CERT_EXTERNAL_MANAGEMENT_GUID,
  };
  // These types all get the same 32 bytes of data, SignatureSize 48, so acceptance here does not
  // hang on a data length particular to the type. X.509 is checked apart because its first entry
  // has to parse as a certificate.
  for (const EFI_GUID& type : accepted) {
    List list = Sha(1);
    list.Type = type;
    EXPECT_EQ(Validate(list.Encode()), EFI_SUCCESS);
  }
  EXPECT_EQ(Validate(X509({Certificate()}).Encode()), EFI_SUCCESS);
  ExpectArenaEmpty();
}

TEST_F(SignatureListsTest, MalformedListsAreRefused) {
  // Starts from a good list of 28 + 2 * 48 = 124 bytes. The change is made before Encode, so size
  // fields it leaves alone are computed from the changed parts.
  auto with = [](auto change) {
    List list{.Entries = {Entry{Owner(1), Hash(1)}, Entry{Owner(1), Hash(2)}}};
    change(list);
    return list.Encode();
  };
  // The two entries take 96 bytes, and 96 = 2 * 47 + 2, so two bytes are left over.
  Bytes notDivided = with([](List& l) { l.SignatureSize = 47; });
  struct Refusal {
    const char* What;
    Bytes Payload;
    EFI_STATUS Status;
  };
  // A list held whole but malformed gives EFI_INVALID_PARAMETER; a first list not held whole, such
  // as 200 bytes claimed with 124 present, gives EFI_SECURITY_VIOLATION. The X.509 list of bare
  // owners is 28 + 16 + 16 = 60 bytes with SignatureSize 16, so it divides evenly and is long
  // enough, which leaves the empty certificate as the reason to refuse it.
  const Refusal refusals[] = {
      {"an unknown type",
       with([](List& l) { l.Type = MakeGuid("826CA512-CF10-4AC9-B187-BE01496631BD"); }),
       EFI_INVALID_PARAMETER},
      {"a list of 44 bytes", List{.Entries = {Entry{Owner(1), Bytes{}}}, .Rest = Bytes(0),
                                 .ListSize = -1, .SignatureSize = 16}.Encode(),
       EFI_INVALID_PARAMETER},
      {"a list size below its own header", with([](List& l) { l.ListSize = 20; }),
       EFI_INVALID_PARAMETER},
      {"a list size of 0 after a good list", Concat({Sha(1).Encode(), with([](List& l) { l.ListSize = 0; })}),
       EFI_INVALID_PARAMETER},
      {"a type header", with([](List& l) { l.TypeHeader = Bytes(4, 0); }), EFI_INVALID_PARAMETER},
      {"SignatureSize 0", with([](List& l) { l.SignatureSize = 0; }), EFI_INVALID_PARAMETER},
      {"entries that do not divide the list", notDivided, EFI_INVALID_PARAMETER},
      {"a malformed second list after a good one", Concat({Sha(1).Encode(), notDivided}),
       EFI_INVALID_PARAMETER},
      {"a first list longer than the payload", with([](List& l) { l.ListSize = 200; }),
       EFI_SECURITY_VIOLATION},
      {"a payload shorter than a list header", Bytes(27, 0), EFI_SECURITY_VIOLATION},
      {"no payload", Bytes{}, EFI_SECURITY_VIOLATION},
      {"an X.509 entry of only an owner GUID",
       List{.Type = EFI_CERT_X509_GUID, .Entries = {Entry{Owner(2), Bytes{}}}, .Rest = Bytes(16, 0x30)}
           .Encode(),
       EFI_INVALID_PARAMETER},
      {"a first certificate that does not parse", X509({Bytes(300, 0x30)}).Encode(),
       EFI_INVALID_PARAMETER},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.What);
    EXPECT_EQ(Name(Validate(r.Payload)), Name(r.Status));
  }
  // The last case is the certificate that does not parse, so this covers the arena after a failed
  // parse.
  ExpectArenaEmpty();
}

TEST_F(SignatureListsTest, TheWalkEndsAtWhatThePayloadDoesNotHoldWhole) {
  const Bytes good = Sha(1).Encode();
  // The type is unknown and would be refused if it were judged. The list claims 1000 bytes with 76
  // present, so success shows that the walk ends on the size first.
  const Bytes longer = List{.Type = MakeGuid("826CA512-CF10-4AC9-B187-BE01496631BD"),
                            .Entries = {Entry{Owner(1), Hash(3)}}, .ListSize = 1000}.Encode();
  EXPECT_EQ(Validate(Concat({good, longer})), EFI_SUCCESS);
  // 27 bytes are one short of a list header, so no size field is read from them.
  EXPECT_EQ(Validate(Concat({good, Bytes(27, 0xFF)})), EFI_SUCCESS);
  EXPECT_EQ(Validate(Concat({good, Bytes(1, 0)})), EFI_SUCCESS);
}

TEST_F(SignatureListsTest, SizesAtTheLimits) {
  // A list of exactly 0x30000 bytes is the largest payload.
  List largest{.Entries = {Entry{Owner(1), Bytes(0x30000 - 28 - 16, 0x77)}}};
  EXPECT_EQ(Validate(largest.Encode()), EFI_SUCCESS);
  // A single stray byte after a good list passes in the test above, so it is the total of 0x30001
  // bytes that is refused here.
  EXPECT_EQ(Validate(Concat({largest.Encode(), Bytes(1, 0)})), EFI_SECURITY_VIOLATION);
  List smallest{.Entries = {Entry{Owner(1), Bytes(1, 0x77)}}};
  // 28 + 16 + 1 = 45 bytes, one more than the 44-byte list refused above. The null pointer below
  // comes with this same length, so the length is not what refuses it.
  EXPECT_EQ(Validate(smallest.Encode()), EFI_SUCCESS);
  EXPECT_EQ(ValidateSignatureLists(nullptr, 45), EFI_SECURITY_VIOLATION);
}

TEST_F(SignatureListsTest, OnlyTheFirstCertificateOfAListIsParsed) {
  EXPECT_EQ(Validate(X509({Certificate(), Bytes(Certificate().size(), 0x30)}).Encode()), EFI_SUCCESS);
  // The filler has the real certificate's length, so the list still divides evenly and only the
  // order of the entries differs from the line before.
  EXPECT_EQ(Validate(X509({Bytes(Certificate().size(), 0x30), Certificate()}).Encode()),
            EFI_INVALID_PARAMETER);
  // Each list's first certificate: a bad one in a second list is found.
  EXPECT_EQ(Validate(Concat({X509({Certificate()}).Encode(),
                             X509({Bytes(Certificate().size(), 0x30)}).Encode()})),
            EFI_INVALID_PARAMETER);
  ExpectArenaEmpty();
}

TEST_F(SignatureListsTest, AnArenaLeftFullBeforeTheCheckIsEmptiedFirst) {
  // Takes blocks until one is refused and does not reset, so the parse below would have to manage
  // with what is left if the check did not empty the arena itself.
  while (ArenaAllocate(32640) != nullptr) {
  }
  EXPECT_EQ(Validate(X509({Certificate()}).Encode()), EFI_SUCCESS);
  ExpectArenaEmpty();
}

}  // namespace
