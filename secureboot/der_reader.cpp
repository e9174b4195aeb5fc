// DER headers and OBJECT IDENTIFIERs. Each byte is read only after checking
// that it lies before the end of the buffer.
#include "secureboot/der_reader.h"

#include "base/base_memory.h"

namespace {

constexpr UINT8 kHighTagNumber = 0x1F;
constexpr UINT8 kLongLength = 0x80;
constexpr UINT8 kMoreFollow = 0x80;
constexpr UINTN kMaxLengthBytes = 4;

// The BOOLEAN rule of DER: one content byte, FALSE 0x00 or TRUE 0xFF.
bool BooleanIsWellFormed(const DerHeader& header) {
  if (header.Class != DER_CLASS_UNIVERSAL || header.Tag != DER_TAG_BOOLEAN) return true;
  // Length is tested first, so an empty BOOLEAN is refused without reading Content[0].
  return header.Length == 1 && (header.Content[0] == 0x00 || header.Content[0] == 0xFF);
}

}  // namespace

bool ReadDerHeader(const UINT8* buffer, UINTN length, DerHeader* header) {
  *header = DerHeader{};
  if (buffer == nullptr || length == 0) return false;
  UINTN at = 0;
  const UINT8 identifier = buffer[at++];
  UINT8 tagClass = static_cast<UINT8>(identifier >> 6);
  UINT32 tag = identifier & kHighTagNumber;
  if (tag == kHighTagNumber) {
    tag = 0;
    UINT8 part = 0;
    // Each byte adds seven bits, high group first: 0x1F 0x81 0x00 gives (1 << 7) | 0 = 128. The
    // bounds test inside the loop ends a run of continuation bytes at the buffer's end.
    do {
      if (at >= length) return false;
      part = buffer[at++];
      tag = (tag << 7) | (part & 0x7F);
    } while ((part & kMoreFollow) != 0);
  }

  if (at >= length) return false;
  const UINT8 lengthByte = buffer[at++];
  UINT32 contentLength = lengthByte;
  if ((lengthByte & kLongLength) != 0) {
    const UINTN count = lengthByte & 0x7F;
    if (count > kMaxLengthBytes) return false;  // 0xFF among them
    // `at` does not exceed `length` here, so the difference cannot wrap. With 0x82 0x01 0x00, two
    // bytes must remain, and the loop below turns them into 256.
    if (count > length - at) return false;
    contentLength = 0;
    for (UINTN i = 0; i < count; ++i) contentLength = (contentLength << 8) | buffer[at++];
  }
  if (contentLength > length - at) return false;

  // Built in a local once the content is known to fit, so the BOOLEAN test may read a content byte
  // and *header stays zeroed if that test fails.
  DerHeader read{tagClass, tag, contentLength, buffer + at};
  if (!BooleanIsWellFormed(read)) return false;
  *header = read;
  return true;
}

bool ReadUniversalElement(const UINT8* buffer, UINTN length, UINT32 tag, DerHeader* header) {
  if (!ReadDerHeader(buffer, length, header)) return false;
  // On a class or tag mismatch *header stays filled in, unlike after a failed read.
  return header->Class == DER_CLASS_UNIVERSAL && header->Tag == tag;
}

bool ParseObjectId(const UINT8* content, UINTN length, ObjectId* id) {
  ZeroMem(id, sizeof(*id));
  UINTN at = 0;
  while (at < length) {
    UINT32 value = 0;
    UINT8 part = 0;
    do {
      if (at >= length) return false;
      part = content[at++];
      value = (value << 7) | (part & 0x7F);
    } while ((part & kMoreFollow) != 0);

    // Tested before anything is stored. The first sub-identifier stores two arcs, but the count is
    // still 0 then, so both fit.
    if (id->ArcCount >= OBJECT_ID_MAX_ARCS) return false;
    if (id->ArcCount == 0) {
      // Capped at 2 because only under root 2 may the second arc exceed 39: 0x2A is 42 and gives 1
      // and 2, while 0x88 0x37 is 1079 and gives 2 and 999.
      const UINT32 first = value / 40 < 2 ? value / 40 : 2;
      id->Arcs[0] = first;
      id->Arcs[1] = value - first * 40;
      id->ArcCount = 2;
    } else {
      id->Arcs[id->ArcCount++] = value;
    }
  }
  return true;
}

bool ReadObjectIdElement(const UINT8* buffer, UINTN length, ObjectId* id, const UINT8** next) {
  DerHeader header{};
  if (!ReadUniversalElement(buffer, length, DER_TAG_OBJECT_IDENTIFIER, &header)) return false;
  // ParseObjectId accepts empty content and leaves no arcs, so that case is refused here.
  if (header.Length == 0) return false;
  if (!ParseObjectId(header.Content, header.Length, id)) return false;
  *next = DerEnd(header);
  return true;
}

bool ObjectIdIs(const ObjectId& id, const UINT32* arcs, UINTN count) {
  if (id.ArcCount != count) return false;
  for (UINTN i = 0; i < count; ++i) {
    if (id.Arcs[i] != arcs[i]) return false;
  }
  return true;
}
