// DER written byte by byte for the certificate parser's tests, independent of
// the parser: elements, OBJECT IDENTIFIERs, names, and a certificate made of
// replaceable parts, so that a test changes one part and keeps the rest valid.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace dertest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The definite length in its shortest form.
inline Bytes Length(std::size_t length) {
  if (length < 0x80) return {static_cast<std::uint8_t>(length)};
  Bytes bytes;
  for (std::size_t rest = length; rest != 0; rest >>= 8) {
    bytes.insert(bytes.begin(), static_cast<std::uint8_t>(rest));
  }
  bytes.insert(bytes.begin(), static_cast<std::uint8_t>(0x80 | bytes.size()));
  return bytes;
}

inline Bytes Tlv(std::uint8_t identifier, const Bytes& content) {
  return Cat({{identifier}, Length(content.size()), content});
}

// An element whose length bytes are given as they are, whatever the content.
inline Bytes RawTlv(std::uint8_t identifier, const Bytes& lengthBytes, const Bytes& content) {
  return Cat({{identifier}, lengthBytes, content});
}

inline Bytes Seq(std::initializer_list<Bytes> members) { return Tlv(0x30, Cat(members)); }
inline Bytes Set(std::initializer_list<Bytes> members) { return Tlv(0x31, Cat(members)); }
inline Bytes Context(unsigned tag, const Bytes& content) {
  return Tlv(static_cast<std::uint8_t>(0xA0 | tag), content);
}
inline Bytes Integer(const Bytes& content) { return Tlv(0x02, content); }
inline Bytes Boolean(std::uint8_t value) { return Tlv(0x01, {value}); }
inline Bytes Null() { return {0x05, 0x00}; }
inline Bytes OctetString(const Bytes& content) { return Tlv(0x04, content); }
// A BIT STRING with no unused bits.
inline Bytes BitString(const Bytes& bits) { return Tlv(0x03, Cat({{0x00}, bits})); }
inline Bytes Text(std::uint8_t tag, const std::string& text) { return Tlv(tag, Bytes(text.begin(), text.end())); }
inline Bytes Utf8(const std::string& text) { return Text(0x0C, text); }
inline Bytes UtcTime(const std::string& text) { return Text(0x17, text); }
inline Bytes GeneralizedTime(const std::string& text) { return Text(0x18, text); }

inline Bytes Base128(std::uint32_t value) {
  Bytes bytes{static_cast<std::uint8_t>(value & 0x7F)};
  for (value >>= 7; value != 0; value >>= 7) {
    bytes.insert(bytes.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
  }
  return bytes;
}

inline Bytes OidContent(std::initializer_list<std::uint32_t> arcs) {
  auto arc = arcs.begin();
  const std::uint32_t first = *arc++;
  Bytes content = Base128(first * 40 + *arc++);
  for (; arc != arcs.end(); ++arc) {
    const Bytes part = Base128(*arc);
    content.insert(content.end(), part.begin(), part.end());
  }
  return content;
}
inline Bytes Oid(std::initializer_list<std::uint32_t> arcs) { return Tlv(0x06, OidContent(arcs)); }

inline const Bytes kCommonNameOid = Oid({2, 5, 4, 3});
inline const Bytes kOrganizationOid = Oid({2, 5, 4, 10});
inline const Bytes kEmailOid = Oid({1, 2, 840, 113549, 1, 9, 1});
inline const Bytes kDomainComponentOid = Oid({0, 9, 2342, 19200300, 100, 1, 25});
inline const Bytes kUnknownAttributeOid = Oid({2, 5, 4, 99});

// One RelativeDistinguishedName of one attribute.
inline Bytes Rdn(const Bytes& type, const Bytes& value) { return Set({Seq({type, value})}); }

inline Bytes Extension(const Bytes& id, const Bytes& value) { return Seq({id, OctetString(value)}); }
inline Bytes CriticalExtension(const Bytes& id, std::uint8_t flag, const Bytes& value) {
  return Seq({id, Boolean(flag), OctetString(value)});
}
inline const Bytes kKeyUsageOid = Oid({2, 5, 29, 15});
inline const Bytes kBasicConstraintsOid = Oid({2, 5, 29, 19});

inline const Bytes kSha256WithRsa = Seq({Oid({1, 2, 840, 113549, 1, 1, 11}), Null()});
inline const Bytes kRsaEncryption = Seq({Oid({1, 2, 840, 113549, 1, 1, 1}), Null()});

// A version 3 certificate; each member is one encoded part, replaced as a
// whole by a test (an empty one is left out).
struct CertificateParts {
  Bytes Version = Context(0, Integer({0x02}));
  Bytes Serial = Integer({0x01, 0x23, 0x45});
  Bytes TbsSignature = kSha256WithRsa;
  Bytes Issuer = Seq({Rdn(kCommonNameOid, Utf8("Test Root"))});
  Bytes Validity = Seq({UtcTime("240101000000Z"), UtcTime("340101000000Z")});
  Bytes Subject = Seq({Rdn(kOrganizationOid, Utf8("Example")), Rdn(kCommonNameOid, Utf8("Test Key"))});
  Bytes PublicKeyInfo = Seq({kRsaEncryption, BitString(Seq({Integer({0x00, 0xC3, 0x5A}), Integer({0x01, 0x00, 0x01})}))});
  Bytes AfterPublicKey = Context(3, Seq({CriticalExtension(kBasicConstraintsOid, 0xFF, Seq({Boolean(0xFF)}))}));
  Bytes SignatureAlgorithm = kSha256WithRsa;
  Bytes Signature = BitString(Bytes(32, 0x5C));

  Bytes Tbs() const {
    return Seq({Version, Serial, TbsSignature, Issuer, Validity, Subject, PublicKeyInfo, AfterPublicKey});
  }
  Bytes Encode() const { return Seq({Tbs(), SignatureAlgorithm, Signature}); }
};

}  // namespace dertest
