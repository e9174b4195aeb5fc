#include "certificate_files.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstring>

#include "file_bytes.h"
#include "openssl_support.h"
#include "tool_error.h"

namespace nvramctl {

namespace {

// True when `der` is one whole certificate and nothing more.
bool IsOneCertificate(const Bytes& der) {
  const unsigned char* cursor = der.data();
  const X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  ERR_clear_error();
  return certificate && cursor == der.data() + der.size();
}

// The DER of each PEM block named CERTIFICATE; blocks of other kinds (a key
// kept in the same file) are passed over.
std::vector<Bytes> PemCertificates(const Bytes& file) {
  std::vector<Bytes> certificates;
  const BioPtr bio = MemoryBio(file);
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  while (PEM_read_bio(bio.get(), &name, &header, &data, &length) == 1) {
    if (std::strcmp(name, PEM_STRING_X509) == 0) certificates.emplace_back(data, data + length);
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
  ERR_clear_error();  // the end of the file reads as "no start line"
  return certificates;
}

}  // namespace

std::vector<Bytes> ReadCertificates(const std::string& path) {
  Bytes file = ReadFileBytes(path, InputFile::Certificate);
  std::vector<Bytes> certificates = PemCertificates(file);
  if (certificates.empty()) certificates.push_back(std::move(file));  // DER, or nothing usable
  for (std::size_t i = 0; i < certificates.size(); ++i) {
    if (!IsOneCertificate(certificates[i])) {
      throw ToolError(kExitFailure,
                      path + (certificates.size() == 1
                                  ? std::string(": not an X.509 certificate in PEM or DER")
                                  : ": certificate " + std::to_string(i + 1) + " does not parse"));
    }
  }
  return certificates;
}

}  // namespace nvramctl
