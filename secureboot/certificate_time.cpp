// Times are read field by field from fixed positions, as the two forms of
// X.509 lay them out; a field's characters are never read past its width.
#include "secureboot/certificate_time.h"

#include "secureboot/der_reader.h"
#include "secureboot/seconds_since_1970.h"

namespace {

// Turns the two times of a Validity into seconds since 1970. ParseValidity finds each time element
// and passes its tag and content to ParseTime, which takes the year's width from the tag, reads
// five two-digit fields after it and leaves the conversion to SecondsSince1970.
constexpr UINTN kUtcTimeLength = 13;
constexpr UINTN kGeneralizedTimeFields = 14;

bool IsDigit(UINT8 c) { return c >= '0' && c <= '9'; }

// The value of the field's leading digits, after blanks and zeros.
UINT32 FieldValue(const UINT8* field, UINTN width) {
  // Both loops stop at `width`, so a field never borrows from its neighbour: "08" gives 8, "00"
  // gives 0 and "1x" gives 1.
  UINTN at = 0;
  while (at < width && (field[at] == ' ' || field[at] == '\t' || field[at] == '0')) ++at;
  UINT32 value = 0;
  for (; at < width && IsDigit(field[at]); ++at) value = value * 10 + (field[at] - '0');
  return value;
}

}  // namespace

bool ParseTime(const UINT8* content, UINTN length, UINT32 tag, UINT32* seconds) {
  UINT32 year = 0;
  UINTN yearWidth = 0;
  if (tag == DER_TAG_UTC_TIME) {
    if (length != kUtcTimeLength || content[length - 1] != 'Z') return false;
    yearWidth = 2;
    year = FieldValue(content, yearWidth);
    // The two-digit year 49 becomes 2049, and 50 becomes 1950.
    year += year < 50 ? 2000 : 1900;
  } else if (tag == DER_TAG_GENERALIZED_TIME) {
    // A minimum rather than an exact length, so 20240102030405.5Z passes and its fraction is
    // ignored.
    if (length < kGeneralizedTimeFields || content[length - 1] != 'Z') return false;
    yearWidth = 4;
    year = FieldValue(content, yearWidth);
  } else {
    return false;
  }

  const UINT8* fields = content + yearWidth;
  const UINT32 month = FieldValue(fields, 2);
  const UINT32 day = FieldValue(fields + 2, 2);
  const UINT32 hour = FieldValue(fields + 4, 2);
  const UINT32 minute = FieldValue(fields + 6, 2);
  const UINT32 second = FieldValue(fields + 8, 2);
  if (SecondsSince1970(year, month, day, hour, minute, second, seconds)) return true;
  // Reached only when the conversion refuses the fields. UTCTime years 50 to 69 land here as 1950
  // to 1969 and count as 0 instead of failing the certificate.
  if (year < 1970) {
    *seconds = 0;
    return true;
  }
  return false;
}

bool ParseValidity(const UINT8* buffer, UINTN length, UINT32* notBefore, UINT32* notAfter,
                   const UINT8** next) {
  DerHeader validity{};
  if (!ReadUniversalElement(buffer, length, DER_TAG_SEQUENCE, &validity)) return false;
  const UINT8* end = DerEnd(validity);
  DerHeader time{};
  if (!ReadDerHeader(validity.Content, validity.Length, &time)) return false;
  if (time.Class != DER_CLASS_UNIVERSAL) return false;
  if (!ParseTime(time.Content, time.Length, time.Tag, notBefore)) return false;
  // The first result is already stored, so `time` can be reused. *notBefore therefore stays
  // written even if the second time is refused.
  const UINT8* at = DerEnd(time);
  if (!ReadDerHeader(at, DerRemaining(at, end), &time)) return false;
  if (time.Class != DER_CLASS_UNIVERSAL) return false;
  if (!ParseTime(time.Content, time.Length, time.Tag, notAfter)) return false;
  *next = end;
  return true;
}
