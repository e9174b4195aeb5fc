// Reading DER elements (ITU-T X.690) out of bytes that came from a caller:
// every header is checked against what remains before its content is used, so
// no reader built on these ever looks past the bytes it was given.
#pragma once

#include "uefi/efi_types.h"

inline constexpr UINT8 DER_CLASS_UNIVERSAL = 0;
inline constexpr UINT8 DER_CLASS_APPLICATION = 1;
inline constexpr UINT8 DER_CLASS_CONTEXT = 2;
inline constexpr UINT8 DER_CLASS_PRIVATE = 3;

inline constexpr UINT32 DER_TAG_BOOLEAN = 1;
inline constexpr UINT32 DER_TAG_INTEGER = 2;
inline constexpr UINT32 DER_TAG_BIT_STRING = 3;
inline constexpr UINT32 DER_TAG_OCTET_STRING = 4;
inline constexpr UINT32 DER_TAG_OBJECT_IDENTIFIER = 6;
inline constexpr UINT32 DER_TAG_SEQUENCE = 16;
inline constexpr UINT32 DER_TAG_SET = 17;
inline constexpr UINT32 DER_TAG_UTC_TIME = 23;
inline constexpr UINT32 DER_TAG_GENERALIZED_TIME = 24;

// The decoded header of one element. The constructed bit is not kept: nothing
// here depends on it.
struct DerHeader {
  UINT8 Class;           // DER_CLASS_...: bits 7-6 of the identifier byte
  UINT32 Tag;            // the tag number; a long one keeps its low 32 bits
  UINT32 Length;         // of the content, in bytes
  const UINT8* Content;  // its first byte; Length bytes from here lie inside the buffer read
};

// The first byte after the element.
inline const UINT8* DerEnd(const DerHeader& header) { return header.Content + header.Length; }

// Bytes from `position` to `end`, both inside (or just past) one buffer.
inline UINTN DerRemaining(const UINT8* position, const UINT8* end) {
  return static_cast<UINTN>(end - position);
}

inline constexpr UINTN OBJECT_ID_MAX_ARCS = 20;

struct ObjectId {
  UINT32 Arcs[OBJECT_ID_MAX_ARCS];
  UINT64 ArcCount;
};

// Reads the element header at `buffer` (`length` bytes available): identifier
// (a high tag number in any count of base-128 bytes), then a short length, or
// 0x81-0x84 and that many big-endian bytes (0x80 stands for length 0). A
// universal BOOLEAN must be one byte of 0x00 or 0xFF. No other DER rule
// (minimal lengths, the constructed bit) is checked.
//   true   *header holds the element, whose content fits in `length`
//   false  no bytes, the header runs out, a length byte of 0x85-0xFF, content
//          longer than what is left, or a malformed BOOLEAN; *header is zeroed
[[nodiscard]] bool ReadDerHeader(const UINT8* buffer, UINTN length, DerHeader* header);

// ReadDerHeader, and the element must be of the universal class with `tag`.
[[nodiscard]] bool ReadUniversalElement(const UINT8* buffer, UINTN length, UINT32 tag,
                                        DerHeader* header);

// Decodes the content of an OBJECT IDENTIFIER into arcs; the first
// sub-identifier gives two (the first of them at most 2).
//   true   *id holds the arcs
//   false  a sub-identifier is cut off by the end, or more than
//          OBJECT_ID_MAX_ARCS arcs
[[nodiscard]] bool ParseObjectId(const UINT8* content, UINTN length, ObjectId* id);

// Reads a universal OBJECT IDENTIFIER element of at least one content byte at
// `buffer` and decodes it; *next is the byte after it.
//   false  no such element, or ParseObjectId refuses its content
[[nodiscard]] bool ReadObjectIdElement(const UINT8* buffer, UINTN length, ObjectId* id,
                                       const UINT8** next);

// True when `id` has exactly `count` arcs, equal to `arcs`.
[[nodiscard]] bool ObjectIdIs(const ObjectId& id, const UINT32* arcs, UINTN count);
