// What the secure boot layer keeps between calls: the certificate parser's
// arena, the secure boot mode and its working copies, the signature service
// once located, and the two digest buffers. Reset at every boot; nothing of it
// survives one except through the variables it is read from.
#pragma once

#include "platform/signature_service.h"
#include "secureboot/cert_arena.h"
#include "uefi/hash_algorithms.h"

// The secure boot mode, stored as one byte in "DeploymentModeNv".
enum : UINT32 {
  SECURE_BOOT_USER = 0,
  SECURE_BOOT_SETUP = 1,
  SECURE_BOOT_AUDIT = 2,
  SECURE_BOOT_DEPLOYED = 3,
};

// "SecureBootSetup", setup's secure boot configuration.
inline constexpr UINTN SECURE_BOOT_SETUP_SIZE = 7;

struct SecureBootLayerState {
  CertArena Arena;
  UINT32 SecureBootState;  // SECURE_BOOT_...
  UINT8 VendorKeysFlag;    // 1 while the keys are those the platform shipped with
  UINT8 SecureBootSetupCopy[SECURE_BOOT_SETUP_SIZE];
  SignatureServiceProtocol* SignatureService;  // null until located
  UINT8 WriteDigest[SHA256_DIGEST_SIZE];       // of the latest time-based write
  UINT8 KeyDigest[SHA256_DIGEST_SIZE];         // of the latest RSA-2048 public key
};

extern SecureBootLayerState gSecureBoot;
