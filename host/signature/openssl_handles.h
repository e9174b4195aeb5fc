// Owning handles for the OpenSSL objects of the signature service: each frees
// its object with the library's own function.
#pragma once

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace host {

template <auto Free>
struct OpenSslFree {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};

using PkeyHandle = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;
using PkeyContextHandle = std::unique_ptr<EVP_PKEY_CTX, OpenSslFree<EVP_PKEY_CTX_free>>;
using DigestContextHandle = std::unique_ptr<EVP_MD_CTX, OpenSslFree<EVP_MD_CTX_free>>;
using X509Handle = std::unique_ptr<X509, OpenSslFree<X509_free>>;
using X509StoreHandle = std::unique_ptr<X509_STORE, OpenSslFree<X509_STORE_free>>;
using X509StoreContextHandle = std::unique_ptr<X509_STORE_CTX, OpenSslFree<X509_STORE_CTX_free>>;
using Pkcs7Handle = std::unique_ptr<PKCS7, OpenSslFree<PKCS7_free>>;
using Pkcs7SignedHandle = std::unique_ptr<PKCS7_SIGNED, OpenSslFree<PKCS7_SIGNED_free>>;
using BignumHandle = std::unique_ptr<BIGNUM, OpenSslFree<BN_free>>;
// Memory that an i2d_... call allocated.
inline void FreeOpenSslBytes(unsigned char* bytes) { OPENSSL_free(bytes); }
using OpenSslBytes = std::unique_ptr<unsigned char, OpenSslFree<FreeOpenSslBytes>>;

}  // namespace host
