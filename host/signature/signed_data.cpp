#include "host/signature/signed_data.h"

#include <openssl/objects.h>

namespace host {
namespace {

// Runs a d2i_... decoder over all of `der`; the object only when it used every byte.
template <typename T, typename Decoder, typename Free>
T* DecodeWhole(std::span<const std::uint8_t> der, Decoder decode, Free free) {
  if (der.empty() || der.size() > kMaxDerInputSize) return nullptr;
  const unsigned char* cursor = der.data();
  T* object = decode(nullptr, &cursor, static_cast<long>(der.size()));
  if (object != nullptr && cursor != der.data() + der.size()) {
    free(object);
    return nullptr;
  }
  return object;
}

}  // namespace

std::unique_ptr<SignedData> SignedData::Decode(std::span<const std::uint8_t> der) {
  std::unique_ptr<SignedData> data(new SignedData());
  // A ContentInfo starts with its content type (an OID), a bare SignedData with
  // its version (an INTEGER): at most one of the two decoders accepts the bytes.
  data->wrapped_.reset(DecodeWhole<PKCS7>(der, d2i_PKCS7, PKCS7_free));
  if (data->wrapped_) {
    if (OBJ_obj2nid(data->wrapped_->type) != NID_pkcs7_signed) return nullptr;
    data->content_ = data->wrapped_->d.sign;
  } else {
    data->bare_.reset(DecodeWhole<PKCS7_SIGNED>(der, d2i_PKCS7_SIGNED, PKCS7_SIGNED_free));
    data->content_ = data->bare_.get();
  }
  if (data->content_ == nullptr || data->content_->signer_info == nullptr) return nullptr;
  // One signer: a second one would be a signature nobody asked about.
  if (sk_PKCS7_SIGNER_INFO_num(data->content_->signer_info) != 1) return nullptr;
  data->signer_ = sk_PKCS7_SIGNER_INFO_value(data->content_->signer_info, 0);
  PKCS7_SIGNER_INFO* signer = data->signer_;
  if (signer == nullptr || signer->issuer_and_serial == nullptr || signer->digest_alg == nullptr ||
      signer->digest_enc_alg == nullptr || signer->enc_digest == nullptr) {
    return nullptr;
  }
  return data;
}

bool SignedData::SignerDigestsWithSha256() const {
  return OBJ_obj2nid(signer_->digest_alg->algorithm) == NID_sha256;
}

X509Handle DecodeDerCertificate(std::span<const std::uint8_t> der) {
  return X509Handle(DecodeWhole<X509>(der, d2i_X509, X509_free));
}

}  // namespace host
