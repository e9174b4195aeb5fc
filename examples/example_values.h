// Values of the example variables: what a PC's firmware keeps in its NVRAM.
#pragma once

#include "device_path_bytes.h"

namespace nvexample {

// Vendor GUIDs of the example platform.
inline constexpr EFI_GUID kSetupGuid = MakeGuid("BEFE00EE-ED31-4592-A0A3-1A0E4B64B3CE");
inline constexpr EFI_GUID kBoardGuid = MakeGuid("753D6FF1-21F5-431E-8552-357A25A5D54B");
inline constexpr EFI_GUID kConsoleGuid = MakeGuid("1ED0A40B-0901-45F2-A7F1-53A75027F79E");
inline constexpr EFI_GUID kSignatureOwnerGuid = MakeGuid("236F5192-1DA3-4981-8547-B3D56A90A7C9");
// UEFI: EFI_HARDWARE_ERROR_VARIABLE.
inline constexpr EFI_GUID kHardwareErrorGuid = MakeGuid("414E6BDD-E47B-47CC-B244-BB61020CF516");

using nvimage::Filler;  // deterministic bytes standing for opaque blobs

Bytes BootOption(int number);  // Boot0000..Boot0003
Bytes UInt16List(std::initializer_list<std::uint16_t> values);
Bytes Ascii(std::string_view text);  // with its NUL, as Lang and PlatformLang hold it

Bytes ConOutPath();  // graphics output, then a serial terminal
Bytes ConInPath();   // PS/2 keyboard, then any USB keyboard
Bytes ErrOutPath();  // the serial terminal

Bytes SetupValue(bool asShipped);  // the defaults, or as the user left it
Bytes UsbConfigDefaults();
Bytes MemoryTraining();
Bytes FanCurve();
Bytes ConsoleRedirection();
Bytes HardwareErrorRecord();
Bytes HotKey();  // Key0000: F12 starts Boot0003

// EFI_SIGNATURE_LISTs of the secure boot variables.
Bytes X509List(std::size_t certificateSize, std::uint32_t seed);
Bytes Sha256List(int hashes, std::uint32_t seed);

// AuthStamp of time-based writes: seconds since 1970-01-01.
inline constexpr std::uint64_t kProvisionedAt = 1764583200;  // 2025-12-01 10:00:00
inline constexpr std::uint64_t kDbUpdatedAt = 1766397600;    // 2025-12-22 10:00:00

}  // namespace nvexample
