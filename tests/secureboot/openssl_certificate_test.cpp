// Certificates made at test time by the OpenSSL command line, read by the
// parser and compared with what OpenSSL itself reports of them: serial,
// names, validity, extensions, and the signed bytes and signature, which
// OpenSSL must verify with the certificate's own key. No key outlives the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <string>
#include <vector>

#include "tests/secureboot/parser_fixture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Each test has the openssl tool write a self-signed cert.der into a scratch directory, parses
// those bytes with the inherited Parse, and holds the record against known inputs or further
// openssl output. The helpers share files in that directory: cert.der must exist before
// ReportedTime or ExpectSignatureVerifies is called, and each Run overwrites log.txt, so its
// output has to be read before the next command.
class OpensslCertificateTest : public certtest::ArenaTest {
 protected:
  // The process id keeps test processes running in parallel out of each other's files. Tests
  // within one process reuse the path in turn, since the destructor removes it.
  OpensslCertificateTest() : dir_(fs::path(testing::TempDir()) / ("certparse_" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
  }
  ~OpensslCertificateTest() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // A nonzero exit status fails the test and prints the log. The ASSERT returns from Run only, so
  // the caller still carries on with its next statement.
  void Run(const std::string& command) {
    const std::string quiet = command + " >" + Path("log.txt") + " 2>&1";
    ASSERT_EQ(std::system(quiet.c_str()), 0) << command << "\n" << Read("log.txt");
  }
  // A file that cannot be opened reads as an empty string.
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  Bytes ReadBytes(const std::string& name) const {
    const std::string text = Read(name);
    return Bytes(text.begin(), text.end());
  }
  // The temporary stream closes at the end of the statement, so the bytes are on file before a
  // later command reads them.
  void Write(const std::string& name, const UINT8* bytes, std::uint64_t length) const {
    std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes),
                                                      static_cast<std::streamsize>(length));
  }

  // "notBefore=2024-01-01 00:00:00Z" and the like, as printed with -dateopt iso_8601.
  UINT32 ReportedTime(const std::string& field) {
    Run("openssl x509 -inform DER -in " + Path("cert.der") + " -noout -dateopt iso_8601 -" + field);
    const std::string line = Read("log.txt");
    std::tm tm{};
    // Parsing starts after the equals sign and stops before the final Z. timegm then takes the
    // fields as UTC; mktime would shift them by the local time zone.
    EXPECT_NE(strptime(line.c_str() + line.find('=') + 1, "%Y-%m-%d %H:%M:%S", &tm), nullptr) << line;
    return static_cast<UINT32>(timegm(&tm));
  }

  // The record's signed bytes and signature verify with its public key.
  void ExpectSignatureVerifies(const CertificateRecord& record, const std::string& digest) {
    // openssl dgst hashes tbs.bin itself, so `digest` must name the hash the certificate was
    // signed with. One wrong byte in either range makes the command exit with an error, which Run
    // reports.
    Write("tbs.bin", record.TbsCertificate, record.TbsCertificateLength);
    Write("signature.bin", record.SignatureValue, record.SignatureValueLength);
    Run("openssl x509 -inform DER -in " + Path("cert.der") + " -noout -pubkey -out " + Path("pub.pem"));
    Run("openssl dgst -" + digest + " -verify " + Path("pub.pem") + " -signature " +
        Path("signature.bin") + " " + Path("tbs.bin"));
  }

  fs::path dir_;
};

// Building a std::string from a null pointer is undefined, so a missing value becomes text that
// simply fails the comparison.
std::string TextOf(const CHAR8* text) { return text == nullptr ? "(none)" : std::string(text); }

TEST_F(OpensslCertificateTest, ReadsAnRsaCertificateAuthorityAsOpensslDoes) {
  Run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + Path("key.pem") + " -outform DER -out " +
      Path("cert.der") + " -days 3650 -sha256 -set_serial 0x00c0ffee42"
      " -subj '/C=DE/ST=Bavaria/L=Munich/O=Example Org/OU=Firmware/CN=Test Platform Key/emailAddress=pk@example.com'"
      " -addext 'basicConstraints=critical,CA:TRUE,pathlen:3'"
      " -addext 'keyUsage=critical,digitalSignature,keyCertSign,cRLSign'");
  fs::remove(Path("key.pem"));
  const Bytes der = ReadBytes("cert.der");
  const CertificateRecord* record = Parse(der);
  ASSERT_NE(record, nullptr);

  EXPECT_EQ(record->Version, 2u);
  // DER puts a 00 before C0 because its top bit is set and the integer would otherwise be
  // negative. The record is expected to leave that byte out, giving four bytes.
  EXPECT_EQ(Bytes(record->SerialNumber, record->SerialNumber + record->SerialNumberLength),
            (Bytes{0xC0, 0xFF, 0xEE, 0x42}));
  // The e-mail address is absent here because the record reports it in Email, outside the
  // attribute list. One list serves both names, as a self-signed certificate has the same issuer
  // and subject.
  const std::vector<std::pair<NameAttributeType, std::string>> expected = {
      {Country, "DE"},        {StateOrProvince, "Bavaria"}, {Locality, "Munich"},
      {Organization, "Example Org"}, {OrganizationalUnit, "Firmware"}, {CommonName, "Test Platform Key"}};
  for (const DistinguishedName* name : {&record->Issuer, &record->Subject}) {
    std::vector<std::pair<NameAttributeType, std::string>> read;
    for (UINT64 i = 0; i < name->AttributeCount; ++i) {
      read.emplace_back(name->Attributes[i].Type, TextOf(name->Attributes[i].Value));
    }
    EXPECT_EQ(read, expected);
    EXPECT_EQ(TextOf(name->Email), "pk@example.com");
  }
  EXPECT_EQ(record->NotBefore, ReportedTime("startdate"));
  EXPECT_EQ(record->NotAfter, ReportedTime("enddate"));

  EXPECT_EQ(record->ExtensionFlags, CERT_EXT_BASIC_CONSTRAINTS | CERT_EXT_PATH_LENGTH | CERT_EXT_KEY_USAGE);
  // The value is DER's own octet for TRUE, 0xFF, not 1.
  EXPECT_EQ(record->CA, 0xFFu);
  EXPECT_EQ(record->PathLengthConstraint, 3u);
  // Bit n of the ASN.1 key usage is expected at 1 << n: digitalSignature 0, keyCertSign 5 and
  // cRLSign 6 give 0x61.
  EXPECT_EQ(record->KeyUsage, (1u << 0) | (1u << 5) | (1u << 6));

  // The key is the RSAPublicKey that OpenSSL writes for the certificate's key.
  Run("openssl x509 -inform DER -in " + Path("cert.der") + " -noout -pubkey -out " + Path("pub.pem"));
  // The PEM file wraps the key together with its algorithm; this conversion leaves the bare
  // modulus and exponent sequence to compare with.
  Run("openssl rsa -pubin -in " + Path("pub.pem") + " -RSAPublicKey_out -outform DER -out " + Path("rsa.der"));
  EXPECT_EQ(Bytes(record->PublicKey, record->PublicKey + record->PublicKeyLength), ReadBytes("rsa.der"));
  EXPECT_EQ(record->CertificateLength, der.size());
  EXPECT_EQ(record->SignatureValueLength, 256u);
  ExpectSignatureVerifies(*record, "sha256");
}

TEST_F(OpensslCertificateTest, ReadsAnEllipticCurveLeafValidPast2049) {
  // 10,000 days from now ends after 2049, so OpenSSL writes a GeneralizedTime.
  Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
      Path("key.pem") + " -outform DER -out " + Path("cert.der") + " -days 10000 -sha384"
      " -subj '/DC=example/DC=com/CN=Signing Leaf'"
      " -addext 'basicConstraints=CA:FALSE' -addext 'keyUsage=digitalSignature'"
      " -addext 'extendedKeyUsage=codeSigning'");
  fs::remove(Path("key.pem"));
  // The vector passed in dies with this statement, but the fixture keeps its own copy of the
  // input, so pointers from the record into it stay valid.
  const CertificateRecord* record = Parse(ReadBytes("cert.der"));
  ASSERT_NE(record, nullptr);

  ASSERT_EQ(record->Subject.AttributeCount, 3u);
  EXPECT_EQ(record->Subject.Attributes[0].Type, DomainComponent);
  EXPECT_EQ(TextOf(record->Subject.Attributes[1].Value), "com");
  EXPECT_EQ(TextOf(record->Subject.Attributes[2].Value), "Signing Leaf");
  EXPECT_EQ(record->NotAfter, ReportedTime("enddate"));
  // DER packs the first two arcs into one byte, 0x2A = 1 * 40 + 2, so a count of six shows they
  // were split. Arc 10045 spans two bytes, CE 3D: 78 * 128 + 61.
  EXPECT_EQ(record->PublicKeyAlgorithm.ArcCount, 6u);  // id-ecPublicKey 1.2.840.10045.2.1
  EXPECT_EQ(record->PublicKeyAlgorithm.Arcs[3], 10045u);
  // The exact match also shows that extendedKeyUsage raises none of these flags, and that basic
  // constraints without a path length leave CERT_EXT_PATH_LENGTH clear.
  EXPECT_EQ(record->ExtensionFlags, CERT_EXT_BASIC_CONSTRAINTS | CERT_EXT_KEY_USAGE);
  EXPECT_EQ(record->CA, 0u);
  EXPECT_EQ(record->KeyUsage, 1u);
  ExpectSignatureVerifies(*record, "sha384");
}

}  // namespace
