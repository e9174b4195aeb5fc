// ParseCertificate over certificates built byte by byte: the encodings it
// accepts and what it keeps of them, the ones it refuses, and inputs cut
// short or with lengths reaching past their enclosing element. Every input
// lies in a heap block of exactly its size, so a read past it is reported.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/secureboot/der_builder.h"
#include "tests/secureboot/parser_fixture.h"

namespace {

using namespace dertest;

using CertificateParserTest = certtest::ArenaTest;

// A null pointer becomes "(none)", because building a std::string from null is undefined. A
// missing text then shows up as a readable mismatch. The copy stops at the first zero byte, so a
// value that may hold zeros has to be compared with memcmp instead.
std::string TextOf(const CHAR8* text) { return text == nullptr ? "(none)" : std::string(text); }

// Collects the values in stored order, so comparing the whole vector checks the count, the order
// and the texts at once.
std::vector<std::string> AttributeTexts(const DistinguishedName& name) {
  std::vector<std::string> texts;
  for (UINT64 i = 0; i < name.AttributeCount; ++i) texts.push_back(TextOf(name.Attributes[i].Value));
  return texts;
}

// Copies by the stored length, since a serial number is binary and may hold zero bytes. A length
// of 0 gives an empty vector.
Bytes Serial(const CertificateRecord& record) {
  return Bytes(record.SerialNumber, record.SerialNumber + record.SerialNumberLength);
}

// `count` common names "n0", "n1", ..., each in a SET of its own.
Bytes CommonNameRdns(int count) {
  // Joins the encoded sets without an enclosing SEQUENCE, so that a caller can put other sets
  // beside them before wrapping the whole with tag 0x30. The numbering starts at 0: a count of 20
  // ends with "n19".
  Bytes rdns;
  for (int i = 0; i < count; ++i) {
    const Bytes rdn = Rdn(kCommonNameOid, Utf8("n" + std::to_string(i)));
    rdns.insert(rdns.end(), rdn.begin(), rdn.end());
  }
  return rdns;
}

// Wraps the given elements in a SEQUENCE inside context tag [3], where X.509 puts the extensions.
// The elements go in as they are, so a case can pass bytes that are not a well-formed extension,
// such as a lone 0x01.
Bytes Extensions(std::initializer_list<Bytes> extensions) { return Context(3, Seq(extensions)); }

// Parses the builder's default certificate and checks the record field by field. The accepted
// cases further down change parts of this same default, so what holds here is their starting
// point.
TEST_F(CertificateParserTest, KeepsThePartsOfAVersion3Certificate) {
  const CertificateParts parts;
  const Bytes encoded = parts.Encode();
  const CertificateRecord* record = Parse(encoded);
  ASSERT_NE(record, nullptr);
  // Pointers in the record are compared with the fixture's input block and not with `encoded`,
  // which is a separate buffer holding the same bytes.
  const UINT8* input = Input().Data();

  // X.509 encodes the version as one less than its name, so version 3 is stored as 2, and a
  // version 1 certificate, which leaves the field out, gives 0.
  EXPECT_EQ(record->Version, 2u);
  EXPECT_EQ(Serial(*record), (Bytes{0x01, 0x23, 0x45}));
  // The OID is 1.2.840.113549.1.1.11, sha256WithRSAEncryption: seven arcs, of which the last, at
  // index 6, tells it from the other algorithms of that family.
  EXPECT_EQ(record->TbsSignatureAlgorithm.ArcCount, 7u);
  EXPECT_EQ(record->TbsSignatureAlgorithm.Arcs[6], 11u);
  ASSERT_EQ(record->Issuer.AttributeCount, 1u);
  EXPECT_EQ(record->Issuer.Attributes[0].Type, CommonName);
  EXPECT_EQ(TextOf(record->Issuer.Attributes[0].Value), "Test Root");
  ASSERT_EQ(record->Subject.AttributeCount, 2u);
  // Attributes keep the order of the encoding and not one of their own: the organization comes
  // before the common name here.
  EXPECT_EQ(record->Subject.Attributes[0].Type, Organization);
  EXPECT_EQ(AttributeTexts(record->Subject), (std::vector<std::string>{"Example", "Test Key"}));
  // The email has a field of its own outside the attribute list, and it stays null when the name
  // has none.
  EXPECT_EQ(record->Subject.Email, nullptr);
  EXPECT_EQ(record->NotBefore, 1704067200u);  // 2024-01-01
  EXPECT_EQ(record->NotAfter, 2019686400u);   // 2034-01-01
  // The last arc is 1 for rsaEncryption, 1.2.840.113549.1.1.1, so this cannot be a copy of the
  // signature algorithm, which ends in 11.
  EXPECT_EQ(record->PublicKeyAlgorithm.Arcs[6], 1u);

  // The key and the signature point into the input, after the unused-bits byte.
  const Bytes key = Seq({Integer({0x00, 0xC3, 0x5A}), Integer({0x01, 0x00, 0x01})});
  // The length is asserted before the bytes are compared, since memcmp over key.size() bytes could
  // otherwise read past a shorter key.
  ASSERT_EQ(record->PublicKeyLength, key.size());
  EXPECT_EQ(std::memcmp(record->PublicKey, key.data(), key.size()), 0);
  EXPECT_TRUE(Input().Holds(record->PublicKey, record->PublicKeyLength));
  // The signature is the last element and its value is 32 bytes long, so it begins 32 bytes before
  // the end of the encoding.
  EXPECT_EQ(record->SignatureValue, input + encoded.size() - 32);
  EXPECT_EQ(record->SignatureValueLength, 32u);
  EXPECT_EQ(record->SignatureAlgorithm.ArcCount, 7u);

  EXPECT_EQ(record->ExtensionFlags, CERT_EXT_BASIC_CONSTRAINTS);
  // The record keeps the BOOLEAN's content byte, 0xFF for TRUE, and not a 1. Code that compares CA
  // with 1 would miss a certificate authority.
  EXPECT_EQ(record->CA, 0xFFu);
  EXPECT_EQ(record->Certificate, input);
  EXPECT_EQ(record->CertificateLength, encoded.size());
  // The three elements inside the outer SEQUENCE. Taking their total size from the whole leaves
  // the size of the outer tag and length bytes, which is the offset at which the TBSCertificate
  // begins, whatever form the outer length takes.
  const std::size_t outerContent = parts.Tbs().size() + parts.SignatureAlgorithm.size() + parts.Signature.size();
  EXPECT_EQ(record->TbsCertificate, input + encoded.size() - outerContent);
  // The length includes the TBSCertificate's own tag and length bytes, as a signature check needs:
  // X.509 signs the complete encoding of that element.
  EXPECT_EQ(record->TbsCertificateLength, parts.Tbs().size());
  // The record and its strings are the arena's.
  EXPECT_EQ(reinterpret_cast<const UINT8*>(record), AreaStart());
}

// One encoding that must parse. Change edits a default certificate before it is encoded, and Check
// looks at the fields of the record which that edit affects.
struct AcceptedCase {
  const char* Name;
  std::function<void(CertificateParts&)> Change;
  std::function<void(const CertificateRecord&)> Check;
};

// Key usage is kept with its bits renumbered: the first bit of the string, the high bit of byte
// one, becomes bit 0. Thus 0x86, 1000 0110, reads as 0110 0001 = 0x61; 80 80 gives 0x01 and 0x01
// << 8, so 0x101; and 01 02 04 08 gives 80 40 20 10 from the low byte up, 0x10204080, with a fifth
// byte dropped. In the time "24 1 1000x00Z" the fields are "24", " 1", " 1", "00", "0x" and "00",
// which read as midnight on 2024-01-01.
const AcceptedCase kAcceptedCases[] = {
    {"version 1 with data after the public key",
     [](CertificateParts& p) { p.Version = {}; p.AfterPublicKey = Cat({Integer({7}), Bytes{0x01, 0x01, 0x01}}); },
     [](const CertificateRecord& r) { EXPECT_EQ(r.Version, 0u); EXPECT_EQ(r.ExtensionFlags, 0u); }},
    {"version 1 with extensions: not read",
     [](CertificateParts& p) { p.Version = {}; p.AfterPublicKey = Extensions({Bytes{0x01}}); },
     [](const CertificateRecord& r) { EXPECT_EQ(r.ExtensionFlags, 0u); }},
    {"version 3 with [4] after the public key: nothing further read",
     [](CertificateParts& p) { p.AfterPublicKey = Cat({Context(4, {0x01, 0x05}), Bytes{0xFF, 0xFF}}); },
     [](const CertificateRecord& r) { EXPECT_EQ(r.ExtensionFlags, 0u); }},
    {"version 3 without extensions",
     [](CertificateParts& p) { p.AfterPublicKey = {}; },
     [](const CertificateRecord& r) { EXPECT_EQ(r.Version, 2u); EXPECT_EQ(r.ExtensionFlags, 0u); }},
    {"version 2 with unique IDs",
     [](CertificateParts& p) {
       // The INTEGER 1 means version 2. Tags 0x81 and 0x82 are the primitive context tags [1] and
       // [2] of the issuer and subject unique IDs, whose first content byte counts unused bits as
       // in a BIT STRING.
       p.Version = Context(0, Integer({0x01}));
       p.AfterPublicKey = Cat({Tlv(0x81, {0x00, 0xAB}), Tlv(0x82, {0x00, 0xCD})});
     },
     [](const CertificateRecord& r) { EXPECT_EQ(r.Version, 1u); }},
    {"unique IDs before the extensions",
     [](CertificateParts& p) {
       // The parser has to step over both IDs to reach [3]. The basic constraints are an empty
       // SEQUENCE, and the flag is still set: it records that the extension is present, not that
       // it names a CA.
       p.AfterPublicKey = Cat({Tlv(0x81, {0x00}), Tlv(0x82, {0x00}),
                               Extensions({Extension(kBasicConstraintsOid, Seq({}))})});
     },
     [](const CertificateRecord& r) { EXPECT_EQ(r.ExtensionFlags, CERT_EXT_BASIC_CONSTRAINTS); }},
    {"any context tag wraps the version",
     [](CertificateParts& p) { p.Version = Context(5, Integer({0x02})); },
     [](const CertificateRecord& r) { EXPECT_EQ(r.Version, 2u); }},
    {"serial 00 00 01 is kept as 01",
     [](CertificateParts& p) { p.Serial = Integer({0x00, 0x00, 0x01}); },
     [](const CertificateRecord& r) { EXPECT_EQ(Serial(r), (Bytes{0x01})); }},
    {"an all-zero serial keeps no bytes",
     [](CertificateParts& p) { p.Serial = Integer({0x00, 0x00}); },
     [](const CertificateRecord& r) { EXPECT_EQ(r.SerialNumberLength, 0u); }},
    {"serial of 20 bytes",
     [](CertificateParts& p) { p.Serial = Integer(Bytes(20, 0x7E)); },
     [](const CertificateRecord& r) { EXPECT_EQ(Serial(r), Bytes(20, 0x7E)); }},
    {"20 common names and an unknown attribute",
     [](CertificateParts& p) {
       // The name holds 21 sets, but the unknown attribute is passed over and takes no slot. The
       // limit of 20 therefore counts recognised attributes; the refused case with 21 common names
       // lies just beyond it.
       p.Subject = Tlv(0x30, Cat({Rdn(kUnknownAttributeOid, Utf8("x")), CommonNameRdns(20)}));
     },
     [](const CertificateRecord& r) {
       // The count is 20 and not 21, and the last slot holds the last common name, so the unknown
       // attribute in front neither left a gap nor pushed one out.
       EXPECT_EQ(r.Subject.AttributeCount, 20u);
       EXPECT_EQ(TextOf(r.Subject.Attributes[19].Value), "n19");
     }},
    {"a BMPString loses its zero bytes",
     [](CertificateParts& p) { p.Issuer = Seq({Rdn(kCommonNameOid, Tlv(0x1E, {0x00, 0x41}))}); },
     [](const CertificateRecord& r) {
       // Asserted first because the next line follows the value pointer of attribute 0.
       ASSERT_EQ(r.Issuer.AttributeCount, 1u);
       // The content 00 41 becomes "A". Comparing two bytes takes in the terminator, so a stray
       // byte after the letter would be noticed.
       EXPECT_EQ(std::memcmp(r.Issuer.Attributes[0].Value, "A", 2), 0);
     }},
    {"the email keeps its zero bytes and the last one counts",
     [](CertificateParts& p) {
       // Two emails and a domain component: the second email replaces the first, and neither is
       // counted among the attributes, which leaves the domain component alone in slot 0.
       p.Subject = Seq({Rdn(kEmailOid, Text(0x16, "first@example.com")),
                        Rdn(kEmailOid, Tlv(0x16, {'a', 0x00, 'b'})), Rdn(kDomainComponentOid, Text(0x16, "example"))});
     },
     [](const CertificateRecord& r) {
       ASSERT_NE(r.Subject.Email, nullptr);
       // Four bytes are compared: the three of the value with its inner zero, then the terminator.
       // A string comparison would stop after the "a" and miss the rest.
       EXPECT_EQ(std::memcmp(r.Subject.Email, "a\0b\0", 4), 0);
       ASSERT_EQ(r.Subject.AttributeCount, 1u);
       EXPECT_EQ(r.Subject.Attributes[0].Type, DomainComponent);
     }},
    {"only the first member of a SET counts",
     [](CertificateParts& p) {
       // Both attributes sit in one SET, unlike the Rdn helper's usual one per SET. The second is
       // skipped without an error and its value is not kept.
       p.Issuer = Seq({Set({Seq({kCommonNameOid, Utf8("one")}), Seq({kCommonNameOid, Utf8("two")})})});
     },
     [](const CertificateRecord& r) { EXPECT_EQ(AttributeTexts(r.Issuer), (std::vector<std::string>{"one"})); }},
    {"an empty name, its length as 0x80",
     [](CertificateParts& p) { p.Issuer = {0x30, 0x80}; },
     [](const CertificateRecord& r) { EXPECT_EQ(r.Issuer.AttributeCount, 0u); }},
    {"UTCTime 491231235959Z is in 2049, 500101000000Z in 1950",
     [](CertificateParts& p) { p.Validity = Seq({UtcTime("500101000000Z"), UtcTime("491231235959Z")}); },
     [](const CertificateRecord& r) { EXPECT_EQ(r.NotBefore, 0u); EXPECT_EQ(r.NotAfter, 2524607999u); }},
    {"GeneralizedTime before 1970 and after 2049",
     [](CertificateParts& p) {
       // The first time is one second before the epoch and is held at 0 instead of wrapping to a
       // huge unsigned value. The second is one second after 2524607999, the end of 2049 in the
       // UTCTime case above, so the two formats meet without a gap. The INTEGER after the two
       // times does not cause a refusal.
       p.Validity = Seq({GeneralizedTime("19691231235959Z"), GeneralizedTime("20500101000000Z"), Integer({1})});
     },
     [](const CertificateRecord& r) { EXPECT_EQ(r.NotBefore, 0u); EXPECT_EQ(r.NotAfter, 2524608000u); }},
    {"a year before 1970 gives 0 whatever its other fields",
     [](CertificateParts& p) { p.Validity = Seq({GeneralizedTime("19009999999999Z"), UtcTime("240101000000Z")}); },
     [](const CertificateRecord& r) { EXPECT_EQ(r.NotBefore, 0u); }},
    {"time fields read as their leading digits",
     [](CertificateParts& p) { p.Validity = Seq({UtcTime("24 1 1000x00Z"), UtcTime("240101000000Z")}); },
     [](const CertificateRecord& r) { EXPECT_EQ(r.NotBefore, 1704067200u); }},
    {"a critical TRUE key usage of one byte",
     [](CertificateParts& p) { p.AfterPublicKey = Extensions({CriticalExtension(kKeyUsageOid, 0xFF, Tlv(0x03, {0x01, 0x86}))}); },
     [](const CertificateRecord& r) { EXPECT_EQ(r.ExtensionFlags, CERT_EXT_KEY_USAGE); EXPECT_EQ(r.KeyUsage, 0x61u); }},
    {"key usage with decipherOnly in its second byte",
     [](CertificateParts& p) { p.AfterPublicKey = Extensions({Extension(kKeyUsageOid, Tlv(0x03, {0x07, 0x80, 0x80}))}); },
     [](const CertificateRecord& r) { EXPECT_EQ(r.KeyUsage, 0x101u); }},
    {"key usage keeps four bytes",
     [](CertificateParts& p) { p.AfterPublicKey = Extensions({Extension(kKeyUsageOid, Tlv(0x03, {0x00, 0x01, 0x02, 0x04, 0x08, 0xFF}))}); },
     [](const CertificateRecord& r) { EXPECT_EQ(r.KeyUsage, 0x10204080u); }},
    {"basic constraints with cA and a path length",
     [](CertificateParts& p) {
       // Each optional field is given here. The path length has its own flag, because a constraint
       // of 0 is meaningful and could not otherwise be told from one left out.
       p.AfterPublicKey = Extensions({CriticalExtension(kBasicConstraintsOid, 0xFF, Seq({Boolean(0xFF), Integer({0x03})}))});
     },
     [](const CertificateRecord& r) {
       EXPECT_EQ(r.ExtensionFlags, CERT_EXT_BASIC_CONSTRAINTS | CERT_EXT_PATH_LENGTH);
       EXPECT_EQ(r.CA, 0xFFu);
       EXPECT_EQ(r.PathLengthConstraint, 3u);
     }},
    {"a path length keeps its last four bytes",
     [](CertificateParts& p) {
       // Five bytes go into a 32-bit field: the leading 01 is shifted out and 00 00 00 07 remains,
       // giving 7. The cA BOOLEAN is left out, so CA stays 0 although a path length is present.
       p.AfterPublicKey = Extensions({Extension(kBasicConstraintsOid, Seq({Integer({0x01, 0x00, 0x00, 0x00, 0x07})}))});
     },
     [](const CertificateRecord& r) { EXPECT_EQ(r.CA, 0u); EXPECT_EQ(r.PathLengthConstraint, 7u); }},
    {"other extensions are passed over unread",
     [](CertificateParts& p) {
       // The contents 0xFF and 0x01 are not complete DER elements and would be refused if they
       // were parsed. The OIDs include one longer than the known ones and one, 2.5.29, that is
       // only their prefix, so a match must compare the arc count too. The key usage at the end
       // shows that the walk goes on after them.
       p.AfterPublicKey = Extensions({Extension(Oid({2, 5, 29, 14}), {0xFF}), Extension(Oid({1, 3, 6, 1, 5, 5, 7, 1, 1}), {0x01}),
                                      Extension(Oid({2, 5, 29}), {0x01}), Extension(kKeyUsageOid, BitString({0x80}))});
     },
     [](const CertificateRecord& r) { EXPECT_EQ(r.ExtensionFlags, CERT_EXT_KEY_USAGE); EXPECT_EQ(r.KeyUsage, 1u); }},
    {"algorithm parameters are not read",
     [](CertificateParts& p) { p.SignatureAlgorithm = Seq({Oid({1, 2, 3}), Bytes{0x01, 0x07, 0x01}}); },
     [](const CertificateRecord& r) { EXPECT_EQ(r.SignatureAlgorithm.ArcCount, 3u); }},
    {"an empty signature value",
     [](CertificateParts& p) { p.Signature = {0x03, 0x01, 0x00}; },
     [](const CertificateRecord& r) { EXPECT_EQ(r.SignatureValueLength, 0u); }},
};

// Runs the table above, with the case's name attached to whatever fails inside its Check.
TEST_F(CertificateParserTest, AcceptsTheseEncodingsAndKeepsWhatTheyHold) {
  for (const AcceptedCase& c : kAcceptedCases) {
    SCOPED_TRACE(c.Name);
    // A new default for each case, so no edit carries over into the next one.
    CertificateParts parts;
    c.Change(parts);
    const CertificateRecord* record = Parse(parts.Encode());
    // Check takes a reference, so a null record must not reach it. A failure here ends the whole
    // test and the later cases do not run.
    ASSERT_NE(record, nullptr);
    // An ASSERT that fails inside Check returns from that function alone; the loop then goes on
    // with the next case.
    c.Check(*record);
  }
}

// The input may be longer than the certificate, and the kept length then covers the outer SEQUENCE
// alone. The three extra bytes carry the length byte 0xFF, which the parser refuses, so they would
// fail the parse if they were read as an element.
TEST_F(CertificateParserTest, IgnoresBytesAfterTheCertificate) {
  const Bytes encoded = CertificateParts{}.Encode();
  const CertificateRecord* record = Parse(Cat({encoded, Bytes{0x30, 0xFF, 0x00}}));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->CertificateLength, encoded.size());
}

// One encoding that must not parse. There is no Check, since a refusal gives null and no record to
// look at.
struct RefusedCase {
  const char* Name;
  std::function<void(CertificateParts&)> Change;
};

// Several cases sit one step past an accepted one: 21 serial bytes against 20, 21 attributes
// against 20. A string of 40000 bytes exceeds 32640, the largest block the arena gives. In the
// cases of overlong lengths the bytes after the element are often still part of the certificate:
// an attribute value claiming 0x10 bytes with one present would run on into the validity.
// Comparing with the end of the input is therefore not enough; a length must fit the element that
// holds it.
const RefusedCase kRefusedCases[] = {
    // BOOLEANs, wherever they are.
    {"cA BOOLEAN of two bytes", [](CertificateParts& p) { p.AfterPublicKey = Extensions({Extension(kBasicConstraintsOid, Seq({Tlv(0x01, {0xFF, 0xFF})}))}); }},
    {"critical flag of value 0x01", [](CertificateParts& p) { p.AfterPublicKey = Extensions({CriticalExtension(kKeyUsageOid, 0x01, BitString({0x80}))}); }},
    {"critical flag FALSE written out", [](CertificateParts& p) { p.AfterPublicKey = Extensions({CriticalExtension(kKeyUsageOid, 0x00, BitString({0x80}))}); }},
    {"BOOLEAN 0x01 as a name's value", [](CertificateParts& p) { p.Issuer = Seq({Rdn(kUnknownAttributeOid, Tlv(0x01, {0x01}))}); }},
    {"BOOLEAN 0x01 in a validity", [](CertificateParts& p) { p.Validity = Seq({Tlv(0x01, {0x01}), UtcTime("240101000000Z")}); }},
    // Length bytes.
    {"length byte 0x85", [](CertificateParts& p) { p.Issuer = RawTlv(0x30, {0x85, 0, 0, 0, 0, 0}, {}); }},
    {"length byte 0xFF", [](CertificateParts& p) { p.Serial = RawTlv(0x02, {0xFF}, {0x01}); }},
    // Version and serial number.
    {"version 2 with extensions", [](CertificateParts& p) { p.Version = Context(0, Integer({0x01})); }},
    {"version 4", [](CertificateParts& p) { p.Version = Context(0, Integer({0x03})); }},
    {"version of two bytes", [](CertificateParts& p) { p.Version = Context(0, Integer({0x00, 0x02})); }},
    {"empty version wrapper", [](CertificateParts& p) { p.Version = Context(0, {}); }},
    {"version not an INTEGER", [](CertificateParts& p) { p.Version = Context(0, OctetString({0x02})); }},
    {"serial of 21 bytes", [](CertificateParts& p) { p.Serial = Integer(Bytes(21, 0x01)); }},
    {"empty serial", [](CertificateParts& p) { p.Serial = Integer({}); }},
    {"serial not an INTEGER", [](CertificateParts& p) { p.Serial = OctetString({0x01}); }},
    // Algorithms and names.
    {"empty algorithm", [](CertificateParts& p) { p.TbsSignature = Seq({}); }},
    {"algorithm without an OID", [](CertificateParts& p) { p.TbsSignature = Seq({Null()}); }},
    {"21 recognised attributes", [](CertificateParts& p) { p.Subject = Tlv(0x30, CommonNameRdns(21)); }},
    {"empty SET in a name", [](CertificateParts& p) { p.Issuer = Seq({Set({})}); }},
    {"name element not a SET", [](CertificateParts& p) { p.Issuer = Seq({Seq({Seq({kCommonNameOid, Utf8("x")})})}); }},
    {"attribute without a value", [](CertificateParts& p) { p.Issuer = Seq({Set({Seq({kCommonNameOid})})}); }},
    {"attribute value of the context class", [](CertificateParts& p) { p.Issuer = Seq({Rdn(kCommonNameOid, Context(0, {}))}); }},
    {"attribute type not an OID", [](CertificateParts& p) { p.Issuer = Seq({Rdn(Utf8("cn"), Utf8("x"))}); }},
    {"a name string too large for the arena", [](CertificateParts& p) { p.Subject = Seq({Rdn(kCommonNameOid, Utf8(std::string(40000, 'x')))}); }},
    // Validity.
    {"UTCTime of 12 bytes", [](CertificateParts& p) { p.Validity = Seq({UtcTime("2401010000Z0"), UtcTime("240101000000Z")}); }},
    {"UTCTime of 12 bytes ending in Z", [](CertificateParts& p) { p.Validity = Seq({UtcTime("24010100000Z"), UtcTime("240101000000Z")}); }},
    {"UTCTime without Z", [](CertificateParts& p) { p.Validity = Seq({UtcTime("240101000000+"), UtcTime("240101000000Z")}); }},
    {"GeneralizedTime of 13 bytes", [](CertificateParts& p) { p.Validity = Seq({UtcTime("240101000000Z"), GeneralizedTime("202401010000Z")}); }},
    {"month 13", [](CertificateParts& p) { p.Validity = Seq({UtcTime("241301000000Z"), UtcTime("240101000000Z")}); }},
    {"hour 24", [](CertificateParts& p) { p.Validity = Seq({UtcTime("240101240000Z"), UtcTime("240101000000Z")}); }},
    {"one time only", [](CertificateParts& p) { p.Validity = Seq({UtcTime("240101000000Z")}); }},
    {"time of another type", [](CertificateParts& p) { p.Validity = Seq({Utf8("240101000000Z"), UtcTime("240101000000Z")}); }},
    {"time of the context class", [](CertificateParts& p) { p.Validity = Seq({Tlv(0x97, Bytes(13, '0')), UtcTime("240101000000Z")}); }},
    // Public key.
    {"empty public key BIT STRING", [](CertificateParts& p) { p.PublicKeyInfo = Seq({kRsaEncryption, Tlv(0x03, {})}); }},
    {"public key not a BIT STRING", [](CertificateParts& p) { p.PublicKeyInfo = Seq({kRsaEncryption, OctetString({0x00})}); }},
    {"public key missing", [](CertificateParts& p) { p.PublicKeyInfo = Seq({kRsaEncryption}); }},
    // After the public key.
    {"universal element after the public key", [](CertificateParts& p) { p.AfterPublicKey = Integer({0x01}); }},
    {"universal element after a unique ID", [](CertificateParts& p) { p.AfterPublicKey = Cat({Tlv(0x81, {0x00}), Integer({0x01})}); }},
    {"extensions not a SEQUENCE", [](CertificateParts& p) { p.AfterPublicKey = Context(3, Set({})); }},
    {"extension without an OID", [](CertificateParts& p) { p.AfterPublicKey = Extensions({Seq({OctetString({})})}); }},
    {"extension value not an OCTET STRING", [](CertificateParts& p) { p.AfterPublicKey = Extensions({Seq({kKeyUsageOid, Integer({0x01})})}); }},
    {"extension value missing", [](CertificateParts& p) { p.AfterPublicKey = Extensions({Seq({kKeyUsageOid, Boolean(0xFF)})}); }},
    {"key usage not a BIT STRING", [](CertificateParts& p) { p.AfterPublicKey = Extensions({Extension(kKeyUsageOid, OctetString({0x80}))}); }},
    {"empty key usage BIT STRING", [](CertificateParts& p) { p.AfterPublicKey = Extensions({Extension(kKeyUsageOid, Tlv(0x03, {}))}); }},
    {"basic constraints not a SEQUENCE", [](CertificateParts& p) { p.AfterPublicKey = Extensions({Extension(kBasicConstraintsOid, Boolean(0xFF))}); }},
    {"basic constraints holding an OCTET STRING", [](CertificateParts& p) { p.AfterPublicKey = Extensions({Extension(kBasicConstraintsOid, Seq({OctetString({})}))}); }},
    {"path length not an INTEGER", [](CertificateParts& p) { p.AfterPublicKey = Extensions({Extension(kBasicConstraintsOid, Seq({Boolean(0xFF), OctetString({3})}))}); }},
    // The outer SEQUENCE.
    {"signature with unused bits", [](CertificateParts& p) { p.Signature = {0x03, 0x02, 0x01, 0x80}; }},
    {"empty signature BIT STRING", [](CertificateParts& p) { p.Signature = {0x03, 0x00}; }},
    {"signature missing", [](CertificateParts& p) { p.Signature = {}; }},
    {"signature algorithm missing", [](CertificateParts& p) { p.SignatureAlgorithm = {}; }},
    // Lengths that reach past the element that holds them.
    {"SET longer than its name", [](CertificateParts& p) { p.Issuer = Tlv(0x30, RawTlv(0x31, {0x20}, Seq({kCommonNameOid, Utf8("x")}))); }},
    {"OID longer than its algorithm", [](CertificateParts& p) { p.TbsSignature = Tlv(0x30, {0x06, 0x09, 0x2A, 0x86}); }},
    {"value longer than its attribute", [](CertificateParts& p) { p.Issuer = Seq({Set({Tlv(0x30, Cat({kCommonNameOid, {0x0C, 0x10, 'x'}}))})}); }},
    {"time longer than its validity", [](CertificateParts& p) { p.Validity = Tlv(0x30, Cat({UtcTime("240101000000Z"), RawTlv(0x17, {0x0D}, {})})); }},
    {"key longer than its key info", [](CertificateParts& p) { p.PublicKeyInfo = Tlv(0x30, Cat({kRsaEncryption, {0x03, 0x40, 0x00}})); }},
    {"extension value longer than its extension", [](CertificateParts& p) { p.AfterPublicKey = Extensions({Tlv(0x30, Cat({kKeyUsageOid, {0x04, 0x08, 0x03, 0x01}}))}); }},
    {"critical TRUE with its value longer than the extension", [](CertificateParts& p) { p.AfterPublicKey = Extensions({Tlv(0x30, Cat({kKeyUsageOid, {0x01, 0x01, 0xFF, 0x04, 0x09, 0x03}}))}); }},
    {"extension longer than the extensions", [](CertificateParts& p) { p.AfterPublicKey = Context(3, Tlv(0x30, {0x30, 0x30, 0x06, 0x03, 0x55, 0x1D, 0x0F})); }},
    {"version INTEGER longer than its wrapper", [](CertificateParts& p) { p.Version = Tlv(0xA0, {0x02, 0x05, 0x02}); }},
    {"length of 2 GiB", [](CertificateParts& p) { p.Issuer = RawTlv(0x30, {0x84, 0x7F, 0xFF, 0xFF, 0xFF}, {}); }},
};

// The builder works out the enclosing lengths anew after each edit, so the outer layers stay
// consistent and the refusal comes from the changed part.
TEST_F(CertificateParserTest, RefusesTheseWithoutReadingPastTheData) {
  for (const RefusedCase& c : kRefusedCases) {
    SCOPED_TRACE(c.Name);
    CertificateParts parts;
    c.Change(parts);
    // An EXPECT, so that one encoding wrongly accepted does not hide the results of the cases
    // after it.
    EXPECT_EQ(Parse(parts.Encode()), nullptr);
  }
}

// CertificateParts computes the outer lengths itself and cannot get them wrong, so these encodings
// are put together by hand from its pieces.
TEST_F(CertificateParserTest, RefusesOuterAndSignedPartsOfTheWrongLength) {
  const CertificateParts parts;
  const Bytes tbs = parts.Tbs();
  const Bytes rest = Cat({parts.SignatureAlgorithm, parts.Signature});
  // Drops the tag 0x30, the byte 0x81 and the length n, three bytes in all, so that the same
  // content can be given another length.
  const Bytes tbsContent(tbs.begin() + 3, tbs.end());  // a two-byte length: 0x81 n
  // Guards the 3 above. A TBSCertificate under 128 content bytes would have a two-byte header and
  // one over 255 a four-byte header, and the cut would then fall in the wrong place.
  ASSERT_EQ(tbs[1], 0x81);
  struct Case {
    const char* Name;
    Bytes Input;
  };
  // In the third case the claimed length is the content, the rest and the two zero bytes, which
  // ends exactly at the end of the input. Only a check against the outer SEQUENCE can refuse it.
  // In the last case the length leaves out the part after the public key and two bytes more, so
  // the key's BIT STRING reaches two bytes past the TBSCertificate.
  const Case cases[] = {
      {"outer SEQUENCE one byte past the data", RawTlv(0x30, Length(tbs.size() + rest.size() + 1), Cat({tbs, rest}))},
      {"outer SEQUENCE not a SEQUENCE", Tlv(0x31, Cat({tbs, rest}))},
      // The TBSCertificate runs to the end of the data, past the certificate.
      {"TBSCertificate past the outer SEQUENCE",
       Cat({Tlv(0x30, Cat({RawTlv(0x30, Length(tbsContent.size() + rest.size() + 2), tbsContent), rest})), Bytes{0, 0}})},
      {"TBSCertificate ending inside the public key",
       Tlv(0x30, Cat({RawTlv(0x30, Length(tbsContent.size() - parts.AfterPublicKey.size() - 2), tbsContent), rest}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Parse gets the hand-built bytes unchanged; nothing recomputes the lengths on the way.
    EXPECT_EQ(Parse(c.Input), nullptr);
  }
}

// Cuts the certificate at each possible point, starting with no bytes at all. The outer length no
// longer fits the data in any of them, even when just the last signature byte is missing.
TEST_F(CertificateParserTest, RefusesEveryTruncation) {
  const Bytes encoded = CertificateParts{}.Encode();
  // Stops one short of the full size, since the whole certificate is valid and would be accepted.
  for (std::size_t length = 0; length < encoded.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(Parse(Bytes(encoded.begin(), encoded.begin() + length)), nullptr);
  }
}

// Every byte of a certificate replaced by values that make lengths and tags
// large, small or odd: whatever is accepted points only into the data.
TEST_F(CertificateParserTest, ReadsNothingPastTheDataWhateverByteChanges) {
  // Adds a critical flag, a key usage, a path length and an email to the default certificate, so
  // the changed bytes also fall in the code that reads those optional parts.
  CertificateParts parts;
  parts.AfterPublicKey = Extensions({CriticalExtension(kKeyUsageOid, 0xFF, Tlv(0x03, {0x01, 0x86})),
                                     Extension(kBasicConstraintsOid, Seq({Boolean(0xFF), Integer({0x01})}))});
  parts.Subject = Seq({Rdn(kCommonNameOid, Utf8("k")), Rdn(kEmailOid, Text(0x16, "e@x"))});
  const Bytes encoded = parts.Encode();
  // Among these, 0x7F is the longest short-form length, 0x81 and 0x84 announce one and four length
  // bytes, 0x85 is a refused form, and 0xA3 is the tag of the extensions. Each value is tried as a
  // tag, a length and content alike, depending on where it lands.
  const UINT8 values[] = {0x00, 0x01, 0x1F, 0x7F, 0x80, 0x81, 0x84, 0x85, 0xA3, 0xFF};
  for (std::size_t at = 0; at < encoded.size(); ++at) {
    for (const UINT8 value : values) {
      // Starts from the unchanged encoding each time, so exactly one position differs, or none
      // where the byte already had that value.
      Bytes changed = encoded;
      changed[at] = value;
      const CertificateRecord* record = Parse(changed);
      // Either outcome is allowed: many changes, such as a different letter in a name, leave a
      // valid certificate. The test restricts what an accepted record may point at, not which
      // inputs are accepted.
      if (record == nullptr) continue;
      // The value is turned into an int because a UINT8 would be printed as a character. The
      // position and value are enough to repeat a failure.
      SCOPED_TRACE(testing::Message() << "byte " << at << " = " << int{value});
      // These four ranges are the record's pointers into the input, so each is checked with its
      // length: a start inside the block with a length running past it must fail as well.
      EXPECT_TRUE(Input().Holds(record->Certificate, record->CertificateLength));
      EXPECT_TRUE(Input().Holds(record->TbsCertificate, record->TbsCertificateLength));
      EXPECT_TRUE(Input().Holds(record->PublicKey, record->PublicKeyLength));
      EXPECT_TRUE(Input().Holds(record->SignatureValue, record->SignatureValueLength));
    }
  }
}

// The record itself lives in the arena, so even a valid certificate gives null when there is no
// memory. The arena has to be replaced before Parse is called.
TEST_F(CertificateParserTest, RefusesEverythingWhenTheArenaHasNoRoom) {
  InstallCertArena(nullptr, 0);
  EXPECT_EQ(Parse(CertificateParts{}.Encode()), nullptr);
}

}  // namespace
