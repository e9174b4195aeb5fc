// Reading an X.509 Name (issuer or subject) into a DistinguishedName.
#pragma once

#include "secureboot/certificate_record.h"

// Reads the Name SEQUENCE at `buffer` (`length` bytes available). Of each
// RelativeDistinguishedName SET only the first AttributeTypeAndValue counts;
// the attribute types of NameAttributeType and the email address are kept as
// strings in the certificate arena, every other type is passed over. *next is
// the byte after the Name.
//   true   *name holds what was kept (an empty SEQUENCE: nothing)
//   false  an element is not what a Name holds there, more than
//          NAME_MAX_ATTRIBUTES attributes of the kept types, or the arena is
//          out of room
[[nodiscard]] bool ParseName(const UINT8* buffer, UINTN length, DistinguishedName* name,
                             const UINT8** next);
