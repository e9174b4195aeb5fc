// Ownership of OpenSSL objects, and OpenSSL's reason for a failure.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>
#include <span>
#include <string>

namespace nvramctl {

template <auto Free>
struct OpenSslFree {
  template <typename T>
  void operator()(T* object) const { Free(object); }
};
using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslFree<X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, OpenSslFree<PKCS7_free>>;

// A read-only memory BIO over `bytes`, which must outlive it.
BioPtr MemoryBio(std::span<const std::uint8_t> bytes);

// The reason of the latest error on OpenSSL's queue, which it empties; a
// general phrase when the queue is empty.
std::string OpenSslReason();

}  // namespace nvramctl
