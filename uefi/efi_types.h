// Base types of UEFI, as the drivers use them.
#pragma once

#include <cstddef>
#include <cstdint>

using UINT8 = std::uint8_t;
using UINT16 = std::uint16_t;
using UINT32 = std::uint32_t;
using UINT64 = std::uint64_t;
using INT8 = std::int8_t;
using INT16 = std::int16_t;
using INT32 = std::int32_t;
using INT64 = std::int64_t;
using UINTN = std::uintptr_t;
using INTN = std::intptr_t;
using BOOLEAN = std::uint8_t;
using CHAR8 = char;
using CHAR16 = char16_t;
using VOID = void;
using EFI_HANDLE = void*;
using EFI_PHYSICAL_ADDRESS = UINT64;

static_assert(sizeof(CHAR16) == 2, "CHAR16 is a UCS-2 code unit");
static_assert(sizeof(UINTN) == 8, "the drivers target x86-64");

// Calling convention of every function that crosses a UEFI or PI interface.
#if defined(__x86_64__)
#define EFIAPI __attribute__((ms_abi))
#else
#define EFIAPI
#endif

#define IN
#define OUT
#define OPTIONAL
