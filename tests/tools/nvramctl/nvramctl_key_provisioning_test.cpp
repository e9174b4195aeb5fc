// nvramctl siglist and sign, run as a platform engineer runs them, against the
// standard Linux key tools: the same inputs give the same bytes, and the
// payloads parse back into the UEFI layouts with a PKCS#7 that the openssl
// command verifies over the bytes a time-based write signs.
#include <cstring>

#include "booted_tool_fixture.h"
#include "example_variables.h"
#include "host/guid_text.h"
#include "test_keys.h"

namespace nvramctl_test {
namespace {

namespace fs = std::filesystem;

// Both tools get this owner, through -g and --owner, so the certificate lists can be compared
// whole, owner field included.
constexpr char kOwner[] = "11111111-2222-3333-4444-555555555555";
constexpr char kImageSecurityGuidText[] = "D719B2CB-3D3A-4596-A3BC-DAD00E67656F";
constexpr char kEfitoolsImages[] = "/usr/lib/efitools/x86_64-linux-gnu";

// The two arguments must be different vectors, because inserting a vector's own range into itself
// is undefined.
void AppendTo(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Reads four bytes, lowest first: E8 07 00 00 gives 0x7E8. The top byte is widened before its
// shift, since as an int a value of 0x80 or more would run into the sign bit. Nothing checks the
// range here, so the caller must know that at + 3 lies inside the bytes.
std::uint32_t U32(const Bytes& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

// The text must be a well formed GUID, as the parse result is dereferenced at once. The first
// three groups come out lowest byte first: D719B2CB-3D3A-4596 becomes CB B2 19 D7 3A 3D 96 45, and
// the remaining eight bytes keep their written order.
Bytes GuidBytes(const std::string& text) {
  const EFI_GUID guid = *host::ParseGuid(text);
  Bytes bytes(sizeof guid);
  std::memcpy(bytes.data(), &guid, sizeof guid);  // the host is little-endian, as UEFI
  return bytes;
}

// EFI_TIME of "2024-05-06 07:08:09": Year, Month, Day, Hour, Minute, Second, zeros.
const Bytes kTimeStamp = {0xE8, 0x07, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// The same moment as kTimeStamp, whose year is 0x07E8 = 2024 with the low byte first. The tools
// get this text and the checks expect those bytes, so the two must change together.
constexpr char kTimeStampText[] = "2024-05-06 07:08:09";

// What a time-based write signs, laid out here field by field.
Bytes SignedBytes(const std::string& name, const std::string& guid, std::uint32_t attributes,
                  const Bytes& data) {
  // The fields have no padding or lengths between them. For "PK" that is 4 bytes of name, 16 of
  // GUID, 4 of attributes and 16 of time, so the data starts at byte 40.
  Bytes bytes;
  // Each character becomes one UTF-16 unit by adding a zero byte, which holds for ASCII names
  // only. No terminator follows: "PK" is 50 00 4B 00.
  for (char c : name) AppendTo(bytes, {static_cast<std::uint8_t>(c), 0});
  AppendTo(bytes, GuidBytes(guid));
  // Only the low attribute byte is kept, which is enough for the values used here, 0x27 and 0x67.
  AppendTo(bytes, {static_cast<std::uint8_t>(attributes), 0, 0, 0});
  AppendTo(bytes, kTimeStamp);
  AppendTo(bytes, data);
  return bytes;
}

// An EFI_VARIABLE_AUTHENTICATION_2 payload taken apart at the UEFI offsets.
struct AuthPayload {
  Bytes TimeStamp;
  // Counts from offset 16, behind the time stamp: 8 bytes of header, 16 of CertType, then
  // SignedData. It is therefore at least 24.
  std::uint32_t Length = 0;  // dwLength
  std::uint16_t Revision = 0;
  std::uint16_t CertificateType = 0;
  Bytes CertType;
  Bytes SignedData;
  // Whatever follows the descriptor; empty when the payload deletes a variable.
  Bytes Data;
};

// Reports a bad layout with ADD_FAILURE and returns what it has so far, because the fatal ASSERT
// macros cannot be used in a function that returns a value.
AuthPayload TakeApart(const Bytes& file) {
  AuthPayload payload;
  // The fixed part takes 16 bytes of time, 8 of header and 16 of type GUID. Below 40 bytes the
  // reads that follow would leave the file.
  if (file.size() < 40) {
    ADD_FAILURE() << "a payload of " << file.size() << " bytes";
    return payload;
  }
  payload.TimeStamp.assign(file.begin(), file.begin() + 16);
  payload.Length = U32(file, 16);
  payload.Revision = static_cast<std::uint16_t>(file[20] | file[21] << 8);
  payload.CertificateType = static_cast<std::uint16_t>(file[22] | file[23] << 8);
  payload.CertType.assign(file.begin() + 24, file.begin() + 40);
  // A Length of 1000 ends the descriptor at 1016, which leaves 976 bytes of SignedData from offset
  // 40. The sum is made in size_t so that a huge Length does not wrap in 32 bits.
  const std::size_t descriptorEnd = 16 + std::size_t{payload.Length};
  // A Length under 24 would put the end before offset 40 and turn the SignedData range around; one
  // past the file would read beyond it.
  if (payload.Length < 24 || descriptorEnd > file.size()) {
    ADD_FAILURE() << "dwLength " << payload.Length << " in a file of " << file.size();
    return payload;
  }
  payload.SignedData.assign(file.begin() + 40, file.begin() + static_cast<long>(descriptorEnd));
  payload.Data.assign(file.begin() + static_cast<long>(descriptorEnd), file.end());
  return payload;
}

// The key files are made once for the whole suite and shared by its tests, while the files a test
// produces go to its own Dir().
class KeyProvisioningTest : public BootedToolTest {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "nvramctl_keys_XXXXXX").string();
    // mkdtemp writes the final name over the X's, so the pattern is a mutable string and keys_ is
    // taken from it only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    keys_ = pattern;
    MakeTestKeys(keys_);
  }
  static void TearDownTestSuite() {
    // With an error_code, a failed clean-up does not throw.
    std::error_code ignored;
    fs::remove_all(keys_, ignored);
  }
  static std::string Key(const std::string& file) { return (keys_ / file).string(); }

  // Runs a tool of the comparison in the test's directory; it must succeed.
  void RunReference(const std::string& program, const std::vector<std::string>& args) const {
    const ToolRun run = RunProgram(program, args, ToolInput{Dir().string(), ""});
    // A fatal failure returns from this helper only; the calling test goes on with its next
    // statement.
    ASSERT_EQ(run.ExitCode, 0) << program << ": " << run.Err;
  }
  Bytes Output(const std::string& file) const { return ReadBytes(Dir() / file); }

  // The layout and signature checks that hold for a payload of either tool.
  void ExpectValidPayload(const Bytes& file, const Bytes& signedBytes, const Bytes& data,
                          const std::string& signer) const {
    // The layout is compared field by field first, then the signature is checked three ways: it
    // must verify with its signer, and must fail with another certificate and over changed bytes.
    const AuthPayload payload = TakeApart(file);
    EXPECT_EQ(payload.TimeStamp, kTimeStamp);
    EXPECT_EQ(payload.Length, 24 + payload.SignedData.size());
    EXPECT_EQ(payload.Revision, 0x0200);
    EXPECT_EQ(payload.CertificateType, 0x0EF1) << "WIN_CERT_TYPE_EFI_GUID";
    EXPECT_EQ(payload.CertType, GuidBytes("4AAFD29D-68DF-49EE-8AA9-347D375665A7"))
        << "EFI_CERT_TYPE_PKCS7_GUID";
    EXPECT_EQ(payload.Data, data);
    // Fatal, because the next check reads the first byte.
    ASSERT_FALSE(payload.SignedData.empty());
    EXPECT_EQ(payload.SignedData[0], 0x30) << "a bare SignedData SEQUENCE, no ContentInfo";
    // An empty string means that openssl verified the signature; other text tells why it did not.
    EXPECT_EQ(OpenSslVerifyFailure(Dir(), payload.SignedData, signedBytes, Key(signer)), "");
    EXPECT_NE(OpenSslVerifyFailure(Dir(), payload.SignedData, signedBytes, Key("other.crt")), "")
        << "trusted by an unrelated certificate";
    // One flipped bit is enough to change the digest. The last byte exists even for a delete
    // without data, where it belongs to the time stamp.
    Bytes altered = signedBytes;
    altered.back() ^= 1;
    EXPECT_NE(OpenSslVerifyFailure(Dir(), payload.SignedData, altered, Key(signer)), "")
        << "verified over other bytes";
  }

 private:
  static inline fs::path keys_;
};

TEST_F(KeyProvisioningTest, CertificateListsMatchTheLinuxKeyToolsByteForByte) {
  if (!OnPath("cert-to-efi-sig-list"))
    GTEST_SKIP() << "efitools is not installed (scripts/setup.sh)";
  // The reference reads PEM only: it lists the DER file's certificate from its PEM twin.
  for (const char* name : {"root", "other", "leaf"}) {
    RunReference("cert-to-efi-sig-list",
                 {"-g", kOwner, Key(std::string(name) + ".crt"), std::string(name) + ".ref"});
  }
  const Bytes root = Output("root.ref"), other = Output("other.ref"), leaf = Output("leaf.ref");
  // Signature lists simply follow one another, so the list expected for two certificates is the
  // two reference outputs joined in the order of the arguments.
  Bytes rootThenOther = root;
  AppendTo(rootThenOther, other);
  Bytes leafThenRoot = leaf;
  AppendTo(leafThenRoot, root);
  struct Case {
    const char* What;
    std::vector<std::string> Files;
    Bytes Expected;
  };
  // PEM and DER of one certificate must give the same list. In the chain file the leaf comes
  // first, and its order is kept.
  const Case cases[] = {
      {"PEM", {Key("root.crt")}, root},
      {"DER", {Key("root.der")}, root},
      {"two files, a list each", {Key("root.crt"), Key("other.der")}, rootThenOther},
      {"a PEM file of two certificates", {Key("leaf_chain.crt")}, leafThenRoot},
  };
  for (const Case& c : cases) {
    // Each case writes mine.esl anew, so it has to be compared before the next one runs.
    std::vector<std::string> args = {"siglist", "--owner", kOwner, "--x509"};
    args.insert(args.end(), c.Files.begin(), c.Files.end());
    args.insert(args.end(), {"--out", "mine.esl"});
    RunOk(args);
    EXPECT_EQ(Output("mine.esl"), c.Expected) << c.What;
  }
}

TEST_F(KeyProvisioningTest, HashListsMatchTheLinuxKeyToolsByteForByte) {
  const fs::path hello = fs::path(kEfitoolsImages) / "HelloWorld.efi";
  const fs::path lockDown = fs::path(kEfitoolsImages) / "LockDown.efi";
  if (!OnPath("hash-to-efi-sig-list") || !fs::exists(hello) || !fs::exists(lockDown)) {
    GTEST_SKIP() << "efitools is not installed (scripts/setup.sh)";
  }
  // The reference hashes EFI images and names its own owner: both are taken
  // from its list, and nvramctl must lay the same hashes and owner out alike.
  RunReference("hash-to-efi-sig-list", {hello.string(), lockDown.string(), "ref.esl"});
  const Bytes reference = Output("ref.esl");
  // A list header is 28 bytes and each entry 48, an owner of 16 and a hash of 32, so two entries
  // make 124. Being fatal, the check also keeps the fixed offsets below inside the file.
  ASSERT_EQ(reference.size(), 28u + 2 * 48) << "one list of two entries";
  // Takes the owner of the first entry, at offset 28. Should the second entry name another owner,
  // the comparison at the end would fail.
  const std::string owner = host::FormatGuid([&] {
    EFI_GUID guid;
    std::memcpy(&guid, reference.data() + 28, sizeof guid);
    return guid;
  }());
  std::vector<std::string> args = {"siglist", "--owner", owner, "--sha256"};
  for (std::size_t entry = 0; entry < 2; ++entry) {
    std::string hex;
    for (std::size_t i = 0; i < 32; ++i) {
      char digits[3];
      // The hash stands behind the owner in its entry: bytes 44 to 75 for the first, 92 to 123 for
      // the second. Two digits and the terminator fill the buffer.
      std::snprintf(digits, sizeof digits, "%02x", reference[28 + entry * 48 + 16 + i]);
      hex += digits;
    }
    args.push_back(hex);
  }
  args.insert(args.end(), {"--out", "mine.esl"});
  RunOk(args);
  EXPECT_EQ(Output("mine.esl"), reference);
}

struct SignCase {
  const char* What;
  std::string Name;
  std::string Guid;
  std::vector<std::string> Flags;     // nvramctl's
  std::vector<std::string> RefFlags;  // the reference's
  // The attributes inside the signed bytes: 0x27 is NV, BS, RT and time-based authentication, and
  // an append adds 0x40 to make 0x67.
  std::uint32_t SignedAttributes;
  bool EmptyData;
};

// PK and db leave the attributes to the tool's defaults, while the private variable states them;
// the signed bytes show which value was really used.
const SignCase kSignCases[] = {
    {"PK enrolment", "PK", kGlobalGuidText, {}, {}, 0x27, false},
    {"db append", "db", kImageSecurityGuidText, {"--append"}, {"-a"}, 0x67, false},
    {"private variable delete",
     "Provisioned",
     kTestGuid,
     {"--attrs", "NV,BS,RT,AT"},
     {},
     0x27,
     true},
};

TEST_F(KeyProvisioningTest, SignedPayloadsParseBackAndVerifyOverTheSignedBytes) {
  RunOk({"siglist", "--owner", kOwner, "--x509", Key("root.crt"), "--out", "root.esl"});
  // A delete is a signed write of no data, so its input is an empty file.
  WriteBytes(Dir() / "empty", {});
  for (const SignCase& c : kSignCases) {
    SCOPED_TRACE(c.What);
    const std::string in = c.EmptyData ? "empty" : "root.esl";
    const Bytes data = Output(in);
    std::vector<std::string> args = {
        "sign",   c.Name,          c.Guid,     "--timestamp",   kTimeStampText,
        "--cert", Key("root.crt"), "--key",    Key("root.key"), "--in",
        in,       "--out",         "mine.auth"};
    args.insert(args.end(), c.Flags.begin(), c.Flags.end());
    const ToolRun run = Run(args);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    // The tool also prints the command that writes the payload. An append is told by its verb, so
    // even for 0x67 the printed attributes stay 0x27.
    const std::string writeCommand = std::string(c.SignedAttributes & 0x40 ? "append " : "set ") +
                                     c.Name + " " + c.Guid + " --attrs 0x27 --file mine.auth";
    EXPECT_NE(run.Out.find(writeCommand), std::string::npos) << run.Out;
    const Bytes signedBytes = SignedBytes(c.Name, c.Guid, c.SignedAttributes, data);
    const Bytes mine = Output("mine.auth");
    ExpectValidPayload(mine, signedBytes, data, "root.crt");
    EXPECT_EQ(CarriedSubjects(Dir(), TakeApart(mine).SignedData),
              std::vector<std::string>{"CN = nvramctl test root"});

    // Skips just the comparison: the checks above still run for each case where efitools is
    // absent.
    if (!OnPath("sign-efi-sig-list")) continue;
    std::vector<std::string> ref = {"-g", c.Guid,          "-t", kTimeStampText,
                                    "-c", Key("root.crt"), "-k", Key("root.key")};
    ref.insert(ref.end(), c.RefFlags.begin(), c.RefFlags.end());
    std::vector<std::string> digestOnly = ref;
    // With -o the reference writes the bytes to be signed instead of a payload, which holds
    // SignedBytes itself against a second implementation.
    digestOnly.insert(digestOnly.begin(), "-o");
    digestOnly.insert(digestOnly.end(), {c.Name, in, "ref.signed"});
    RunReference("sign-efi-sig-list", digestOnly);
    EXPECT_EQ(Output("ref.signed"), signedBytes) << "the bytes the reference signs";
    ref.insert(ref.end(), {c.Name, in, "ref.auth"});
    RunReference("sign-efi-sig-list", ref);
    const Bytes reference = Output("ref.auth");
    ExpectValidPayload(reference, signedBytes, data, "root.crt");
    // RSA PKCS#1 v1.5 over the digest, without signed attributes (no signing
    // time), leaves nothing to differ: the payloads are the same bytes.
    EXPECT_EQ(mine, reference);
  }
}

TEST_F(KeyProvisioningTest, AnIssuedSignerCarriesItsIssuersAndVerifiesAgainstTheRoot) {
  // The leaf key signs, but verification below gets root.crt alone, so the leaf certificate has to
  // come from the payload. The data is a plain DER file, carried through unchanged.
  RunOk({"sign", "KEK", kGlobalGuidText, "--timestamp", kTimeStampText, "--cert",
         Key("leaf_chain.crt"), "--key", Key("leaf.key"), "--in", Key("root.der"), "--out",
         "kek.auth"});
  const Bytes data = ReadBytes(Key("root.der"));
  const Bytes file = Output("kek.auth");
  ExpectValidPayload(file, SignedBytes("KEK", kGlobalGuidText, 0x27, data), data, "root.crt");
  EXPECT_EQ(CarriedSubjects(Dir(), TakeApart(file).SignedData),
            (std::vector<std::string>{"CN = nvramctl test leaf", "CN = nvramctl test root"}));
}

struct RefusalCase {
  const char* What;
  std::vector<std::string> Args;  // the output file is always "out"
  // 2 for arguments that are malformed or missing, 1 for well formed ones whose file is absent or
  // holds the wrong thing.
  int ExitCode;
  const char* Message;
};

TEST_F(KeyProvisioningTest, RefusedArgumentsAndKeysWriteNoFile) {
  const std::string rootCrt = Key("root.crt"), rootKey = Key("root.key");
  // Supplies the parts that are right, so that each case is refused for the one thing it gets
  // wrong. The case of the absent data file needs another --in and spells out its arguments.
  const auto sign = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"sign",  "PK", kGlobalGuidText, "--in", rootCrt,
                                     "--out", "out"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const auto siglist = [](std::vector<std::string> more) {
    std::vector<std::string> args = {"siglist", "--owner", kOwner, "--out", "out"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // Hashes are counted in hex digits: 62 make 31 bytes, one short of a SHA-256, and 64 make a full
  // one.
  const RefusalCase cases[] = {
      {"no day 30 in February",
       sign({"--timestamp", "2023-02-30 00:00:00", "--cert", rootCrt, "--key", rootKey}), 2,
       "malformed --timestamp"},
      {"time of day beyond 23:59:59",
       sign({"--timestamp", "2024-01-01 24:00:00", "--cert", rootCrt, "--key", rootKey}), 2,
       "malformed --timestamp"},
      {"ISO separator",
       sign({"--timestamp", "2024-01-01T00:00:00", "--cert", rootCrt, "--key", rootKey}), 2,
       "malformed --timestamp"},
      {"attributes", sign({"--attrs", "NV,XX", "--cert", rootCrt, "--key", rootKey}), 2,
       "malformed --attrs"},
      {"key of another certificate", sign({"--cert", rootCrt, "--key", Key("other.key")}), 1,
       "not the private key"},
      {"a key given as certificate", sign({"--cert", rootKey, "--key", rootKey}), 1,
       "not an X.509 certificate"},
      {"a certificate given as key", sign({"--cert", rootCrt, "--key", rootCrt}), 1,
       "no unencrypted PEM private key"},
      {"missing data file",
       {"sign", "PK", kGlobalGuidText, "--in", "absent", "--out", "out", "--cert", rootCrt, "--key",
        rootKey},
       1,
       "cannot open the data file"},
      {"hash of 31 bytes", siglist({"--sha256", std::string(62, 'a')}), 2, "malformed --sha256"},
      {"neither certificates nor hashes", siglist({}), 2, "--x509 FILE... or --sha256 HEX..."},
      {"not a certificate", siglist({"--x509", rootKey}), 1, "not an X.509 certificate"},
      {"owner GUID",
       {"siglist", "--owner", "1234", "--sha256", std::string(64, 'a'), "--out", "out"},
       2,
       "malformed GUID"},
  };
  for (const RefusalCase& c : cases) {
    const ToolRun run = Run(c.Args);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << c.What << ": " << run.Err;
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << c.What << ": " << run.Err;
    EXPECT_EQ(Lines(run.Err).size(), 1u) << c.What << ": " << run.Err;
    // The cases share one directory, so a file left behind by one would fail those after it as
    // well.
    EXPECT_FALSE(fs::exists(Dir() / "out")) << c.What;
  }
}

TEST_F(KeyProvisioningTest, KeyCommandsAreNoBatchLines) {
  // The line would be a complete siglist command outside a batch, so the refusal is due to the
  // batch alone.
  const ToolRun run = Run({"batch"}, "siglist --owner " + std::string(kOwner) + " --sha256 " +
                                         std::string(64, 'a') + " --out out\n");
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Err.find("siglist builds a file without booting"), std::string::npos) << run.Err;
  EXPECT_FALSE(fs::exists(Dir() / "out"));
}

}  // namespace
}  // namespace nvramctl_test
