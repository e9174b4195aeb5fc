// A Name is a SEQUENCE of SETs, each holding SEQUENCE { OID, value }. Only
// the first member of each SET is read; a multi-valued RDN keeps one value.
#include "secureboot/certificate_name.h"

#include "base/base_memory.h"
#include "secureboot/cert_arena.h"

namespace {

struct KnownAttribute {
  UINT32 Arcs[7];
  UINTN ArcCount;
  NameAttributeType Type;  // 0 for the email address
};

// id-at (2.5.4), domainComponent and the PKCS #9 emailAddress.
constexpr KnownAttribute kKnownAttributes[] = {
    {{2, 5, 4, 3}, 4, CommonName},
    {{2, 5, 4, 6}, 4, Country},
    {{2, 5, 4, 7}, 4, Locality},
    {{2, 5, 4, 8}, 4, StateOrProvince},
    {{2, 5, 4, 10}, 4, Organization},
    {{2, 5, 4, 11}, 4, OrganizationalUnit},
    {{0, 9, 2342, 19200300, 100, 1, 25}, 7, DomainComponent},
    {{1, 2, 840, 113549, 1, 9, 1}, 7, static_cast<NameAttributeType>(0)},
};

const KnownAttribute* FindKnownAttribute(const ObjectId& id) {
  for (const KnownAttribute& known : kKnownAttributes) {
    if (ObjectIdIs(id, known.Arcs, known.ArcCount)) return &known;
  }
  return nullptr;
}

// A NUL-terminated copy of `value` in the arena, without its zero bytes (so
// that a two-byte string of Latin characters reads as one byte each) unless
// `keepZeros`; null when the arena has no room.
CHAR8* CopyValue(const DerHeader& value, bool keepZeros) {
  auto* text = static_cast<CHAR8*>(ArenaAllocate(UINTN{value.Length} + 1));
  if (text == nullptr) return nullptr;
  UINTN used = 0;
  for (UINTN i = 0; i < value.Length; ++i) {
    if (value.Content[i] != 0 || keepZeros) text[used++] = static_cast<CHAR8>(value.Content[i]);
  }
  text[used] = '\0';
  return text;
}

bool KeepAttribute(const KnownAttribute& known, const DerHeader& value, DistinguishedName* name) {
  if (known.Type == 0) {
    ArenaFree(const_cast<CHAR8*>(name->Email));
    name->Email = CopyValue(value, true);
    return name->Email != nullptr;
  }
  if (name->AttributeCount >= NAME_MAX_ATTRIBUTES) return false;
  const CHAR8* text = CopyValue(value, false);
  if (text == nullptr) return false;
  name->Attributes[name->AttributeCount++] = NameAttribute{known.Type, text};
  return true;
}

// One RelativeDistinguishedName SET at `buffer`; *next is the byte after it.
bool ParseRelativeName(const UINT8* buffer, UINTN length, DistinguishedName* name,
                       const UINT8** next) {
  DerHeader set{};
  if (!ReadUniversalElement(buffer, length, DER_TAG_SET, &set)) return false;
  DerHeader member{};
  if (!ReadUniversalElement(set.Content, set.Length, DER_TAG_SEQUENCE, &member)) return false;
  const UINT8* memberEnd = DerEnd(member);
  ObjectId type{};
  const UINT8* valueAt = nullptr;
  if (!ReadObjectIdElement(member.Content, member.Length, &type, &valueAt)) return false;
  DerHeader value{};
  if (!ReadDerHeader(valueAt, DerRemaining(valueAt, memberEnd), &value)) return false;
  if (value.Class != DER_CLASS_UNIVERSAL) return false;

  const KnownAttribute* known = FindKnownAttribute(type);
  if (known != nullptr && !KeepAttribute(*known, value, name)) return false;
  *next = DerEnd(set);
  return true;
}

}  // namespace

bool ParseName(const UINT8* buffer, UINTN length, DistinguishedName* name, const UINT8** next) {
  DerHeader sequence{};
  if (!ReadUniversalElement(buffer, length, DER_TAG_SEQUENCE, &sequence)) return false;
  const UINT8* end = DerEnd(sequence);
  const UINT8* at = sequence.Content;
  while (at < end) {
    if (!ParseRelativeName(at, DerRemaining(at, end), name, &at)) return false;
  }
  *next = end;
  return true;
}
