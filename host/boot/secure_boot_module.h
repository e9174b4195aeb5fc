// The platform's secure boot module: an SMM module that a real boot runs after
// the variable driver and before end of DXE. It reads the secure boot state
// through EFI_SMM_VARIABLE_PROTOCOL and publishes it for the operating system
// as three volatile EFI_GLOBAL_VARIABLE variables (BOOTSERVICE_ACCESS and
// RUNTIME_ACCESS), each written once a boot: the driver's read-only-variable
// hook passes the first write during boot and refuses every later one.
//
//   "SecureBoot"        1 byte: 1 when a PK is enrolled ("PK" exists with an
//                       authenticated-write attribute), the mode is User or
//                       Deployed, and setup's Secure Boot option is on; else 0.
//   "SetupMode"         1 byte: 1 in Setup and Audit, 0 in User and Deployed;
//                       only when absent (the driver's start-up publishes it
//                       itself when it completes an interrupted enrolment).
//   "SignatureSupport"  the signature types the platform can check, 16-byte
//                       GUIDs one after another: SHA-256 digests, RSA-2048
//                       keys, RSA-2048 signatures of SHA-256 digests, X.509
//                       certificates and SHA-256 digests of a certificate's
//                       to-be-signed part. The driver stores lists of more
//                       types, but the signature service hashes with SHA-256
//                       only and verifies RSA-2048 and PKCS#7 signatures.
//
// The mode is the driver's, as it keeps it in "DeploymentModeNv" (User when
// absent); a stored value that is no mode publishes "SecureBoot" 0 and no
// "SetupMode". Setup's Secure Boot option is byte 0 of "SecureBootSetup"
// (1 on); setup that never stored the variable leaves it off, as the driver's
// built-in copy of the variable has it. "SecureBoot" holds for the whole boot:
// a key enrolled or deleted later changes "SetupMode", and "SecureBoot" at the
// next boot.
#pragma once

#include "host/smm/smm_platform.h"

namespace host {

// Publishes the three variables through the platform's SMM variable protocol.
//   EFI_NOT_FOUND  the driver installed no EFI_SMM_VARIABLE_PROTOCOL
//   otherwise the status of the first write that failed, or EFI_SUCCESS
EFI_STATUS RunSecureBootModule(SmmPlatform& platform);

}  // namespace host
