// SignatureServiceProtocol: the SMM service of another firmware module that
// computes SHA-256 digests and checks RSA and PKCS#7 signatures for the secure
// boot code, which does no cryptography of its own. The protocol is a table of
// functions of which this system uses the first three, in this order; a
// platform's table may go on with members of its own.
//
// Every pointer the driver passes designates SMRAM; outputs that the service
// hands back (VerifySignedData's *Data) designate memory of the service and
// stay valid until its next call.
#pragma once

#include "uefi/efi_guid.h"
#include "uefi/efi_status.h"

inline constexpr EFI_GUID SignatureServiceProtocolGuid =
    MakeGuid("91ABC830-16FC-4D9E-A189-5FC8BB411402");

// A key or a digest handed to VerifyPkcs1Signature, laid out as the service
// expects it. Keys are {EFI_CERT_RSA2048_GUID, 256, modulus}, digests
// {EFI_HASH_ALGORITHM_SHA256_GUID, 32, digest}.
struct CryptoHandle {
  EFI_GUID AlgorithmGuid;
  UINT32 BlobSize;  // bytes at Blob
  UINT32 Reserved;  // alignment gap: contents not defined, never read
  VOID* Blob;
};
static_assert(sizeof(CryptoHandle) == 32);
static_assert(offsetof(CryptoHandle, BlobSize) == 16);
static_assert(offsetof(CryptoHandle, Reserved) == 20);
static_assert(offsetof(CryptoHandle, Blob) == 24);

// The operations of VerifySignedData. Each checks the one SignerInfo of a
// PKCS#7 SignedData against a SHA-256 digest of the signed bytes (never the
// bytes themselves), except SIGNED_DATA_DIGEST_IS_SHA256.
enum : UINT8 {
  // The signature is valid and its signer chains to the trusted certificate;
  // *Data and *DataSize are left as passed.
  SIGNED_DATA_VERIFY = 1,
  // No digest is checked: **Data is set to 1 when the signer digests with
  // SHA-256, to 0 otherwise. *DataSize is neither read nor written.
  SIGNED_DATA_DIGEST_IS_SHA256 = 6,
  // As SIGNED_DATA_VERIFY; then *Data and *DataSize designate the DER of the
  // certificate that anchored the chain.
  SIGNED_DATA_VERIFY_RETURN_ANCHOR = 8,
  // The signature is valid (and, with a trusted certificate, chains to it);
  // then *Data designates 32 bytes that are the same for every signature made
  // by the same signing identity, *DataSize is 32.
  SIGNED_DATA_IDENTIFY_SIGNER = 9,
  // As SIGNED_DATA_IDENTIFY_SIGNER; then *Data and *DataSize designate the
  // signer's RSA modulus, big-endian.
  SIGNED_DATA_RETURN_SIGNER_MODULUS = 11,
};

struct SignatureServiceProtocol;

// EFI_SUCCESS exactly when `Signature` (SignatureSize bytes) is a valid RSA
// PKCS#1 v1.5 signature of the digest `Hash` under the key `Key`, public
// exponent 65537. `Flags`: 1 as the driver passes it.
using SIGNATURE_SERVICE_VERIFY_PKCS1_SIGNATURE = EFI_STATUS(EFIAPI*)(
    SignatureServiceProtocol* This, const CryptoHandle* Key, const CryptoHandle* Hash,
    const UINT8* Signature, UINTN SignatureSize, UINT32 Flags);

// Runs `Operation` (SIGNED_DATA_...) on the PKCS#7 SignedData `SignedData`.
// `TrustedCert` (TrustedCertSize bytes, DER) is the one trust anchor, or null
// with size 0. `*Data`/`*DataSize` carry the digest in and the operation's
// result out. `Flags`: 1 for SIGNED_DATA_DIGEST_IS_SHA256, 2 otherwise.
using SIGNATURE_SERVICE_VERIFY_SIGNED_DATA = EFI_STATUS(EFIAPI*)(
    SignatureServiceProtocol* This, const UINT8* SignedData, UINTN SignedDataSize,
    const UINT8* TrustedCert, UINTN TrustedCertSize, VOID** Data, UINT64* DataSize,
    UINT8 Operation, UINT32 Flags);

// Digests the concatenation of ElementCount elements, in order, into `Digest`
// (32 bytes for EFI_HASH_ALGORITHM_SHA256_GUID).
using SIGNATURE_SERVICE_HASH_DATA = EFI_STATUS(EFIAPI*)(
    SignatureServiceProtocol* This, const EFI_GUID* Algorithm, UINTN ElementCount,
    const VOID* const* Elements, const UINT64* ElementSizes, UINT8* Digest);

struct SignatureServiceProtocol {
  SIGNATURE_SERVICE_VERIFY_PKCS1_SIGNATURE VerifyPkcs1Signature;
  SIGNATURE_SERVICE_VERIFY_SIGNED_DATA VerifySignedData;
  SIGNATURE_SERVICE_HASH_DATA HashData;
};
static_assert(sizeof(SignatureServiceProtocol) == 24);
static_assert(offsetof(SignatureServiceProtocol, VerifySignedData) == 8);
static_assert(offsetof(SignatureServiceProtocol, HashData) == 16);
