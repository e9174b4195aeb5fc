// The smallest RSA modulus the platform's signature service accepts from a
// signer, in bits: a property of the platform's crypto module, not of the
// variable driver. Some modules accept keys down to 1024 bits (the UEFI
// conformance tests sign their authenticated variables with such keys); the
// host service takes any floor from 1024 up to the largest key OpenSSL handles.
#pragma once

namespace host {

inline constexpr unsigned kDefaultMinSignerKeyBits = 2048;
inline constexpr unsigned kLowestMinSignerKeyBits = 1024;
inline constexpr unsigned kHighestMinSignerKeyBits = 16384;

constexpr bool IsSignerKeyFloor(unsigned long long bits) {
  return bits >= kLowestMinSignerKeyBits && bits <= kHighestMinSignerKeyBits;
}

}  // namespace host
