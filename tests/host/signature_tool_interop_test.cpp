// The signatures of the standard tools verify: `openssl cms` and `openssl
// smime` detached signatures (ContentInfo form, with and without signed
// attributes, with the chain carried along), and the EFI_VARIABLE_AUTHENTICATION_2
// payloads of efitools' sign-efi-sig-list and sbsigntool's sbvarsign (bare
// form), checked against the digest of a time-based authenticated write.
// A test whose tool is not installed is skipped.
#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/host/signature_service_support.h"
#include "uefi/guids.h"

namespace {

namespace fs = std::filesystem;
using signature_test::Bytes;
using signature_test::SharedKeys;

// Signs with command-line tools in a temporary directory and feeds the results to the host
// service. The fixture writes the shared root and issued keys as PEM files before each test and
// removes the directory afterwards; Run executes a command there, and Write and Read move bytes in
// and out. One test takes detached OpenSSL output as it stands, the other uses SplitPkPayload to
// cut the signature out of an authenticated-write payload and rebuild the signed digest. A missing
// tool is noticed through the shell's exit status and leads to a skip.
bool ToolInstalled(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

class ToolInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "sigtool-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    WriteIdentity(SharedKeys().Root, "root");
    WriteIdentity(SharedKeys().Issued, "issued");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  void WriteIdentity(const test_pki::Identity& identity, const std::string& name) {
    BIO* key = BIO_new_file(Path(name + ".key").c_str(), "w");
    BIO* cert = BIO_new_file(Path(name + ".pem").c_str(), "w");
    ASSERT_TRUE(key && cert);
    EXPECT_EQ(PEM_write_bio_PrivateKey(key, identity.Key.get(), nullptr, nullptr, 0, nullptr,
                                       nullptr),
              1);
    EXPECT_EQ(PEM_write_bio_X509(cert, identity.Certificate.get()), 1);
    // Freeing the BIO closes the file, so that its contents are written out before a tool opens
    // it.
    BIO_free(key);
    BIO_free(cert);
  }

  void Write(const std::string& name, const Bytes& bytes) {
    // The stream is a temporary and closes at the end of this statement, before the next command
    // runs.
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Bytes Read(const std::string& name) {
    std::ifstream file(Path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // Commands run inside the directory, which lets them use bare names such as root.pem. A fatal
  // assertion leaves only this helper, so the tests wrap it in ASSERT_NO_FATAL_FAILURE to stop as
  // well.
  void Run(const std::string& command) {
    ASSERT_EQ(std::system(("cd " + dir_.string() + " && " + command + " >/dev/null 2>&1").c_str()), 0)
        << command;
  }

  fs::path dir_;
  host::HostSignatureService service_;
};

TEST_F(ToolInteropTest, OpensslDetachedSignaturesVerify) {
  if (!ToolInstalled("openssl")) GTEST_SKIP() << "openssl is not installed";
  const Bytes content = signature_test::Content("signed by a command-line tool");
  Write("content.bin", content);
  // -binary keeps the tool from converting line endings, so the signature is over the exact bytes
  // hashed below; DER is the encoding the service reads. The leading space separates these options
  // from the command.
  const std::string detached = " -binary -md sha256 -outform DER -in content.bin -out sig.der";
  struct Case {
    const char* Command;
  } const cases[] = {
      {"openssl cms -sign -signer root.pem -inkey root.key"},
      {"openssl cms -sign -noattr -signer root.pem -inkey root.key"},
      {"openssl cms -sign -signer issued.pem -inkey issued.key -certfile root.pem"},
      {"openssl cms -sign -noattr -signer issued.pem -inkey issued.key"},
      {"openssl smime -sign -signer issued.pem -inkey issued.key"},
      {"openssl smime -sign -noattr -signer root.pem -inkey root.key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Command);
    ASSERT_NO_FATAL_FAILURE(Run(c.Command + detached));
    const Bytes signedData = Read("sig.der");
    Bytes digest = test_pki::Sha256(content);
    const signature_test::Answer anchor = signature_test::Verify(
        service_, signedData, &SharedKeys().RootDer, digest, SIGNED_DATA_VERIFY_RETURN_ANCHOR);
    ASSERT_EQ(anchor.Status, EFI_SUCCESS);
    EXPECT_EQ(anchor.Result(), SharedKeys().RootDer);
    EXPECT_EQ(signature_test::DigestIsSha256(service_, signedData),
              std::make_pair(EFI_SUCCESS, UINT8{1}));
    digest[0] ^= 1;
    EXPECT_EQ(signature_test::Verify(service_, signedData, &SharedKeys().RootDer, digest,
                                     SIGNED_DATA_VERIFY)
                  .Status,
              EFI_SECURITY_VIOLATION);
  }
}

// The CertData of an EFI_VARIABLE_AUTHENTICATION_2 payload and the digest a
// time-based write of "PK" (EFI_GLOBAL_VARIABLE, NV+BS+RT+AT) takes over it:
// name without NUL, GUID, attributes, timestamp, then the data after the descriptor.
struct Auth2Parts {
  Bytes CertData;
  Bytes Digest;
};

Auth2Parts SplitPkPayload(const Bytes& payload) {
  // The certificate header follows the 16-byte time, and its length field counts the header too:
  // 24 bytes, then CertData. With a length of 1024, CertData is bytes 40 to 1039 (1000 bytes) and
  // the variable's data starts at 1040.
  constexpr std::size_t kTimeSize = 16, kCertDataOffset = 40;
  std::uint32_t length = 0;
  EXPECT_GE(payload.size(), kCertDataOffset);
  // EXPECT does not stop the function, so the early return guards the reads that follow; the
  // caller catches the empty CertData.
  if (payload.size() < kCertDataOffset) return {};
  std::memcpy(&length, payload.data() + kTimeSize, sizeof(length));
  EXPECT_GE(length, 24u);
  EXPECT_LE(kTimeSize + length, payload.size());
  if (length < 24 || kTimeSize + length > payload.size()) return {};
  const auto* start = payload.data();
  // The name is UTF-16 little-endian, two bytes per letter.
  Bytes digestInput = {'P', 0, 'K', 0};
  const auto* guid = reinterpret_cast<const std::uint8_t*>(&EFI_GLOBAL_VARIABLE);
  digestInput.insert(digestInput.end(), guid, guid + sizeof(EFI_GUID));
  // 0x01 + 0x02 + 0x04 + 0x20 = 0x27, as a 32-bit little-endian value.
  digestInput.insert(digestInput.end(), {0x27, 0, 0, 0});
  // The time is taken from the payload itself, so the digest fits whether or not the command set
  // one.
  digestInput.insert(digestInput.end(), start, start + kTimeSize);
  digestInput.insert(digestInput.end(), start + kTimeSize + length, start + payload.size());
  return {Bytes(start + kCertDataOffset, start + kTimeSize + length),
          test_pki::Sha256(digestInput)};
}

TEST_F(ToolInteropTest, SecureBootToolPayloadsVerifyAgainstTheWriteDigest) {
  struct Case {
    const char* Tool;
    const char* Command;
  } const cases[] = {
      {"sign-efi-sig-list", "sign-efi-sig-list -t '2024-01-02 03:04:05' -k root.key -c root.pem "
                            "PK pk.esl pk.auth"},
      {"sbvarsign", "sbvarsign --key root.key --cert root.pem --attr NON_VOLATILE,"
                    "BOOTSERVICE_ACCESS,RUNTIME_ACCESS,TIME_BASED_AUTHENTICATED_WRITE_ACCESS "
                    "--output pk.auth PK pk.esl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Tool);
    if (!ToolInstalled(c.Tool) || !ToolInstalled("cert-to-efi-sig-list")) {
      GTEST_SKIP() << c.Tool << " or cert-to-efi-sig-list is not installed";
    }
    // Both commands read pk.esl, so it has to be made first; each round overwrites pk.auth.
    ASSERT_NO_FATAL_FAILURE(Run("cert-to-efi-sig-list root.pem pk.esl"));
    ASSERT_NO_FATAL_FAILURE(Run(c.Command));
    Auth2Parts parts = SplitPkPayload(Read("pk.auth"));
    ASSERT_FALSE(parts.CertData.empty());

    EXPECT_EQ(signature_test::DigestIsSha256(service_, parts.CertData),
              std::make_pair(EFI_SUCCESS, UINT8{1}));
    const signature_test::Answer anchor =
        signature_test::Verify(service_, parts.CertData, &SharedKeys().RootDer, parts.Digest,
                               SIGNED_DATA_VERIFY_RETURN_ANCHOR);
    ASSERT_EQ(anchor.Status, EFI_SUCCESS);
    EXPECT_EQ(anchor.Result(), SharedKeys().RootDer);
    // Payload and digest are the ones just accepted, so the refusal rests on the unrelated root
    // alone.
    EXPECT_EQ(signature_test::Verify(service_, parts.CertData, &SharedKeys().OtherDer,
                                     parts.Digest, SIGNED_DATA_VERIFY)
                  .Status,
              EFI_SECURITY_VIOLATION);
    parts.Digest[5] ^= 0x40;  // another name, value, time or attributes
    // No certificate is trusted here, so the refusal shows that the digest is checked even when
    // trust is not.
    EXPECT_EQ(signature_test::Verify(service_, parts.CertData, nullptr, parts.Digest,
                                     SIGNED_DATA_IDENTIFY_SIGNER)
                  .Status,
              EFI_SECURITY_VIOLATION);
  }
}

}  // namespace
