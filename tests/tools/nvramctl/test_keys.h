// Keys and certificates made with the openssl command when a test starts
// (none is kept in the tree), files in and out, and the checks of a PKCS#7
// signature that the openssl command makes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace nvramctl_test {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);

// True when `program` is found on PATH.
bool OnPath(const std::string& program);

// In `dir`: NAME.key, and NAME.crt (PEM) and NAME.der of a self-signed
// RSA CA certificate for it named "CN=nvramctl test NAME".
void MakeSelfSignedKey(const std::filesystem::path& dir, const std::string& name,
                       unsigned bits = 2048);
// The same for a certificate that ISSUER (made before in `dir`) issued;
// NAME_chain.crt holds NAME.crt then ISSUER.crt.
void MakeIssuedKey(const std::filesystem::path& dir, const std::string& name,
                   const std::string& issuer, unsigned bits = 2048);

// In `dir`: "root" (a self-signed RSA-2048 certificate, root.crt in PEM and
// root.der in DER, and root.key), "other" (the same, unrelated), and "leaf"
// (leaf.crt and leaf.key, issued by root; leaf_chain.crt holds leaf.crt then
// root.crt). Fails the test (ADD_FAILURE) when openssl refuses.
void MakeTestKeys(const std::filesystem::path& dir);

// The ContentInfo (signedData) around a bare DER SignedData, as the openssl
// command reads PKCS#7.
Bytes ContentInfoAround(const Bytes& signedData);

// What `openssl cms -verify -binary` says of the detached signature
// `signedData` over `content`, with `trusted` as the only trust anchor: empty
// when it verifies, else its message.
std::string OpenSslVerifyFailure(const std::filesystem::path& dir, const Bytes& signedData,
                                 const Bytes& content, const std::filesystem::path& trusted);

// The subjects of the certificates the SignedData carries, in its order, as
// `openssl pkcs7 -print_certs` prints them (e.g. "CN = nvramctl test root").
std::vector<std::string> CarriedSubjects(const std::filesystem::path& dir, const Bytes& signedData);

}  // namespace nvramctl_test
