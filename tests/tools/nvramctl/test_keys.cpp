/*
 * Makes test keys and certificates by running the openssl command in a given directory, where
 * later steps read by name the files that earlier ones wrote. Signatures arrive as bare
 * SignedData: both checks wrap them with the small DER encoder here, write them to a file in that
 * directory, and take their answer from the command's exit code and output.
 */
#include "test_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tool_process.h"

namespace nvramctl_test {

namespace {

// The command runs inside `dir`, so callers pass bare file names. A failure is recorded without
// stopping the test, and the caller's next steps still run.
void Openssl(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  const ToolRun run = RunProgram("openssl", args, ToolInput{dir.string(), ""});
  if (run.ExitCode != 0) ADD_FAILURE() << "openssl " << args.front() << ": " << run.Err;
}

// Lengths below 0x80 take one byte. Longer ones take a count byte, 0x80 plus the number of digits,
// then the digits with the highest first: 300 is 0x012C and gives 82 01 2C.
Bytes DerLength(std::size_t length) {
  if (length < 0x80) return {static_cast<std::uint8_t>(length)};
  Bytes digits;
  for (std::size_t rest = length; rest != 0; rest >>= 8) {
    // The lowest byte is taken first, so inserting at the front leaves the digits in big-endian
    // order.
    digits.insert(digits.begin(), static_cast<std::uint8_t>(rest));
  }
  digits.insert(digits.begin(), static_cast<std::uint8_t>(0x80 | digits.size()));
  return digits;
}

Bytes DerElement(std::uint8_t tag, const Bytes& contents) {
  Bytes element{tag};
  const Bytes length = DerLength(contents.size());
  element.insert(element.end(), length.begin(), length.end());
  element.insert(element.end(), contents.begin(), contents.end());
  return element;
}

}  // namespace

Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  // An unset PATH reads as an empty list, which gives no directory and so the answer false.
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && std::filesystem::exists(std::filesystem::path(dir) / program)) return true;
  }
  return false;
}

void MakeSelfSignedKey(const std::filesystem::path& dir, const std::string& name, unsigned bits) {
  Openssl(dir,
          {"req", "-new", "-x509", "-newkey", "rsa:" + std::to_string(bits), "-nodes", "-sha256", "-days", "3650",
           "-subj", "/CN=nvramctl test " + name, "-keyout", name + ".key", "-out", name + ".crt"});
  Openssl(dir, {"x509", "-in", name + ".crt", "-outform", "DER", "-out", name + ".der"});
}

void MakeIssuedKey(const std::filesystem::path& dir, const std::string& name,
                   const std::string& issuer, unsigned bits) {
  Openssl(dir, {"req", "-new", "-newkey", "rsa:" + std::to_string(bits), "-nodes", "-subj",
                "/CN=nvramctl test " + name, "-keyout", name + ".key", "-out", name + ".csr"});
  Openssl(dir,
          {"x509", "-req", "-in", name + ".csr", "-CA", issuer + ".crt", "-CAkey", issuer + ".key",
           "-CAcreateserial", "-sha256", "-days", "3650", "-out", name + ".crt"});
  Openssl(dir, {"x509", "-in", name + ".crt", "-outform", "DER", "-out", name + ".der"});
  // PEM files can simply be joined. The certificate's own text goes first and its issuer's after
  // it.
  Bytes chain = ReadBytes(dir / (name + ".crt"));
  const Bytes issuerCertificate = ReadBytes(dir / (issuer + ".crt"));
  chain.insert(chain.end(), issuerCertificate.begin(), issuerCertificate.end());
  WriteBytes(dir / (name + "_chain.crt"), chain);
}

void MakeTestKeys(const std::filesystem::path& dir) {
  MakeSelfSignedKey(dir, "root");
  MakeSelfSignedKey(dir, "other");
  // Comes after "root", whose certificate and key sign this one.
  MakeIssuedKey(dir, "leaf", "root");
}

Bytes ContentInfoAround(const Bytes& signedData) {
  // Already a whole element with its own tag and length, so it is not passed through DerElement.
  // For a SignedData of 200 bytes the A0 wrapper makes 203, the contents are 11 + 203 = 214, and
  // the outer sequence is 217 bytes long.
  const Bytes signedDataOid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
  Bytes contents = signedDataOid;
  const Bytes explicitContent = DerElement(0xA0, signedData);
  contents.insert(contents.end(), explicitContent.begin(), explicitContent.end());
  return DerElement(0x30, contents);
}

std::string OpenSslVerifyFailure(const std::filesystem::path& dir, const Bytes& signedData,
                                 const Bytes& content, const std::filesystem::path& trusted) {
  // The two fixed file names are overwritten by each call. Since openssl runs in `dir`, a relative
  // `trusted` path is resolved there too.
  WriteBytes(dir / "verify.p7", ContentInfoAround(signedData));
  WriteBytes(dir / "verify.content", content);
  const ToolRun run = RunProgram(
      "openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in", "verify.p7", "-content",
                  "verify.content", "-CAfile", trusted.string(), "-purpose", "any", "-out",
                  "/dev/null"},
      ToolInput{dir.string(), ""});
  return run.ExitCode == 0 ? "" : run.Err;
}

std::vector<std::string> CarriedSubjects(const std::filesystem::path& dir, const Bytes& signedData) {
  WriteBytes(dir / "carried.p7", ContentInfoAround(signedData));
  const ToolRun run = RunProgram(
      "openssl", {"pkcs7", "-inform", "DER", "-in", "carried.p7", "-print_certs", "-noout"},
      ToolInput{dir.string(), ""});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  std::vector<std::string> subjects;
  std::istringstream lines(run.Out);
  for (std::string line; std::getline(lines, line);) {
    // Searching backwards from position 0 can match only at the start of the line, so issuer lines
    // are passed over; 8 is the length of "subject=".
    if (line.rfind("subject=", 0) == 0) subjects.push_back(line.substr(8));
  }
  return subjects;
}

}  // namespace nvramctl_test
