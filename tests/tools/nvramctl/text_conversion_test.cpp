// GUID and name conversions between the command line and the services.
#include <gtest/gtest.h>

#include "host/guid_text.h"
#include "host/ucs2_text.h"
#include "uefi/guids.h"

namespace {

TEST(GuidText, FormatsUpperCaseRegistryForm) {
  EXPECT_EQ(host::FormatGuid(EFI_GLOBAL_VARIABLE), "8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
}

TEST(GuidText, ParsesWhatItFormatsInEitherCaseAndInBraces) {
  // The lower-case and braced texts must give the same GUID as the plain form, so parsing accepts
  // more spellings than formatting produces.
  for (const char* text :
       {"8BE4DF61-93CA-11D2-AA0D-00E098032B8C", "8be4df61-93ca-11d2-aa0d-00e098032b8c",
        "{8BE4DF61-93CA-11D2-AA0D-00E098032B8C}"}) {
    std::optional<EFI_GUID> guid = host::ParseGuid(text);
    ASSERT_TRUE(guid.has_value()) << text;
    EXPECT_TRUE(GuidEquals(*guid, EFI_GLOBAL_VARIABLE)) << text;
  }
}

TEST(GuidText, RejectsMalformedText) {
  // Several texts keep the right length of 36 so that a length check alone cannot reject them: a
  // missing dash made up for by an extra digit, an underscore for a dash, a G for a hex digit, and
  // a leading space with one digit fewer. The two with a single brace show that braces count only
  // as a pair.
  for (const char* text :
       {"", "8BE4DF61-93CA-11D2-AA0D-00E098032B8", "8BE4DF61-93CA-11D2-AA0D-00E098032B8C0",
        "8BE4DF6193CA-11D2-AA0D-00E098032B8C0", "8BE4DF61-93CA-11D2-AA0D_00E098032B8C",
        "8BE4DF61-93CA-11D2-AA0D-00E098032B8G", "{8BE4DF61-93CA-11D2-AA0D-00E098032B8C",
        "8BE4DF61-93CA-11D2-AA0D-00E098032B8C}", " 8BE4DF61-93CA-11D2-AA0D-00E09803B8C"}) {
    EXPECT_FALSE(host::ParseGuid(text).has_value()) << text;
  }
}

struct NameCase {
  const char* Utf8;
  std::u16string Ucs2;
};

TEST(Ucs2Text, RoundTripsNamesUpToUFFFF) {
  const NameCase cases[] = {
      {"Timeout", u"Timeout"},
      {"Caf\xC3\xA9", u"Caf\u00E9"},                  // two-byte sequence, below 0x100
      {"Fan\xCE\x94T", u"Fan\u0394T"},                // two-byte sequence, above 0x100
      {"\xEF\xBF\xBD\xE2\x82\xAC", u"\uFFFD\u20AC"},  // three-byte sequences
      {"", u""},
  };
  for (const NameCase& c : cases) {
    // The conversion returns an optional, so a refused name compares unequal here and fails. Both
    // directions are checked against fixed text, as two matching errors would cancel out in a mere
    // round trip: CE 94 has to be 0x394.
    EXPECT_EQ(host::Utf8ToUcs2(c.Utf8), c.Ucs2) << c.Utf8;
    EXPECT_EQ(host::Ucs2ToUtf8(c.Ucs2), c.Utf8) << c.Utf8;
  }
}

TEST(Ucs2Text, RejectsWhatANameCannotHold) {
  // The first text is U+1F600, which would need two UTF-16 units. The overlong forms spell a
  // character in more bytes than it needs, which strict UTF-8 forbids.
  for (const char* text : {"\xF0\x9F\x98\x80",  // beyond U+FFFF
                           "\xC0\x80",          // overlong NUL
                           "\xE0\x80\xAF",      // overlong '/'
                           "\xED\xA0\x80",      // a surrogate
                           "\x80",              // a stray continuation byte
                           "\xCE"}) {           // cut short
    EXPECT_FALSE(host::Utf8ToUcs2(text).has_value());
  }
  // The length is given because a view made from the bare literal would end at the NUL and pass as
  // "a".
  EXPECT_FALSE(host::Utf8ToUcs2(std::string_view("a\0b", 3)).has_value());  // NUL inside
}

TEST(Ucs2Text, ShowsALoneSurrogateAsTheReplacementCharacter) {
  // B is a hex digit, so each literal is split before it; otherwise the escape would swallow the
  // letter.
  EXPECT_EQ(host::Ucs2ToUtf8(u"A\xD800"
                             u"B"),
            "A\xEF\xBF\xBD"
            "B");
}

}  // namespace
