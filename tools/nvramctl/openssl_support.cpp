/*
 * Gives OpenSSL in-memory bytes to read and turns its error queue into text for messages.
 */
#include "openssl_support.h"

#include <openssl/err.h>

#include <climits>
#include <stdexcept>

namespace nvramctl {

BioPtr MemoryBio(std::span<const std::uint8_t> bytes) {
  // BIO_new_mem_buf takes an int length and treats a negative one as "measure a C string", so the
  // cast must not overflow.
  if (bytes.size() > INT_MAX) throw std::length_error("a file beyond 2 GiB");
  BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (!bio) throw std::bad_alloc();
  return bio;
}

std::string OpenSslReason() {
  // Peeked before the queue is emptied; clearing keeps an old error from being blamed for a later
  // failure.
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return "OpenSSL gave no reason";
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : "OpenSSL error " + std::to_string(code);
}

}  // namespace nvramctl
