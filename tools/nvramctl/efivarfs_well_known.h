// The well-known global variables that efivarfs treats specially, as the Linux
// kernel does: the checks a value must pass before it is written, and the list
// of variables whose files are left mutable (every other variable's file
// carries the immutable flag, so that a stray `rm` cannot brick a machine).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "uefi/efi_guid.h"

namespace nvramctl {

// True when efivarfs would hand `data` to SetVariable for this variable: no
// check applies to it, or the check for its name holds (BootOrder and
// DriverOrder of even length, BootNext and Timeout of two bytes, Boot####
// and Driver#### a well-formed load option, Lang and PlatformLang
// NUL-terminated ASCII, the console variables a valid device path). Only
// variables of the global variable GUID are checked.
bool IsAcceptableWellKnownWrite(std::u16string_view name, const EFI_GUID& vendor,
                                std::span<const std::uint8_t> data);

// True for the variables efivarfs leaves mutable: BootNext, BootOrder,
// Boot####, DriverOrder, Driver####, ConIn, ConOut, ErrOut and their Dev
// forms, Lang, PlatformLang, OsIndications and Timeout, of the global
// variable GUID.
bool IsSafeToChange(std::u16string_view name, const EFI_GUID& vendor);

}  // namespace nvramctl
