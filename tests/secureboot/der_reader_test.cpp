// DER headers and OBJECT IDENTIFIERs, each read from a buffer of exactly the
// bytes given, so that a read past them is reported.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "secureboot/der_reader.h"
#include "tests/secureboot/parser_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One row of the header table. An accepted row gives the fields the reader must return, and a
// refused row leaves them at 0 because the test then checks only the cleared header.
struct HeaderCase {
  const char* Name;
  Bytes Input;
  bool Accepted;
  UINT8 Class;
  UINT32 Tag;
  UINT32 Length;
  std::size_t ContentAt;  // offset of the first content byte
};

// Some rows turn on arithmetic. The tag bytes 0x81 0x00 carry seven bits each, so the tag is 1 *
// 128 + 0 = 128. The six groups of the 32-bit row make 2^35 + 2, of which the low 32 bits are 2.
// In the 4 GiB - 1 row, the 6 header bytes plus 0xFFFFFFFF would wrap to 5 in 32 bits and seem to
// fit the 7-byte buffer, yet it must be refused.
const HeaderCase kHeaderCases[] = {
    {"short length", {0x30, 0x02, 0xAA, 0xBB}, true, DER_CLASS_UNIVERSAL, 16, 2, 2},
    {"content shorter than the buffer", {0x04, 0x01, 0xAA, 0xBB}, true, DER_CLASS_UNIVERSAL, 4, 1, 2},
    {"0x80 gives length 0", {0x04, 0x80}, true, DER_CLASS_UNIVERSAL, 4, 0, 2},
    {"one length byte", {0x04, 0x81, 0x01, 0xAA}, true, DER_CLASS_UNIVERSAL, 4, 1, 3},
    {"four length bytes", {0x04, 0x84, 0x00, 0x00, 0x00, 0x01, 0xAA}, true, DER_CLASS_UNIVERSAL, 4, 1, 6},
    {"non-minimal length is not checked", {0x04, 0x82, 0x00, 0x00}, true, DER_CLASS_UNIVERSAL, 4, 0, 4},
    {"context class", {0xA3, 0x00}, true, DER_CLASS_CONTEXT, 3, 0, 2},
    {"application class", {0x41, 0x00}, true, DER_CLASS_APPLICATION, 1, 0, 2},
    {"private class", {0xC2, 0x00}, true, DER_CLASS_PRIVATE, 2, 0, 2},
    {"high tag number", {0x9F, 0x81, 0x00, 0x00}, true, DER_CLASS_CONTEXT, 128, 0, 4},
    {"high tag number of one byte", {0xFF, 0x04, 0x00}, true, DER_CLASS_PRIVATE, 4, 0, 3},
    {"high tag number keeps 32 bits",
     {0x1F, 0x81, 0x80, 0x80, 0x80, 0x80, 0x02, 0x00}, true, DER_CLASS_UNIVERSAL, 2, 0, 8},
    {"BOOLEAN TRUE", {0x01, 0x01, 0xFF}, true, DER_CLASS_UNIVERSAL, 1, 1, 2},
    {"BOOLEAN FALSE", {0x01, 0x01, 0x00}, true, DER_CLASS_UNIVERSAL, 1, 1, 2},
    {"context tag 1 is not a BOOLEAN", {0x81, 0x02, 0x01, 0x02}, true, DER_CLASS_CONTEXT, 1, 2, 2},

    {"empty buffer", {}, false, 0, 0, 0, 0},
    {"identifier only", {0x30}, false, 0, 0, 0, 0},
    {"high tag number cut off", {0x1F, 0x81}, false, 0, 0, 0, 0},
    {"high tag number without a length", {0x1F, 0x01}, false, 0, 0, 0, 0},
    {"length bytes cut off", {0x04, 0x82, 0x01}, false, 0, 0, 0, 0},
    {"five length bytes", {0x04, 0x85, 0x00, 0x00, 0x00, 0x00, 0x00}, false, 0, 0, 0, 0},
    {"length byte 0xFF", {0x04, 0xFF}, false, 0, 0, 0, 0},
    {"content one byte past the end", {0x04, 0x03, 0xAA, 0xBB}, false, 0, 0, 0, 0},
    {"content of 4 GiB - 1", {0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA}, false, 0, 0, 0, 0},
    {"BOOLEAN of two bytes", {0x01, 0x02, 0xFF, 0xFF}, false, 0, 0, 0, 0},
    {"BOOLEAN of value 0x01", {0x01, 0x01, 0x01}, false, 0, 0, 0, 0},
    {"BOOLEAN without content", {0x01, 0x00}, false, 0, 0, 0, 0},
};

// Length starts at 1, so the 0 expected after a refusal has to be written by ReadDerHeader. The
// trace names the row, and a wrong verdict stops the whole test, since the field checks would mean
// nothing after it.
TEST(DerHeader, ReadsOrRefusesEachForm) {
  for (const HeaderCase& c : kHeaderCases) {
    SCOPED_TRACE(c.Name);
    const certtest::ExactBuffer input(c.Input);
    DerHeader header{1, 1, 1, nullptr};
    const bool accepted = ReadDerHeader(input.Data(), input.Size(), &header);
    ASSERT_EQ(accepted, c.Accepted);
    if (!accepted) {
      EXPECT_EQ(header.Content, nullptr);
      EXPECT_EQ(header.Length, 0u);
      continue;
    }
    EXPECT_EQ(header.Class, c.Class);
    EXPECT_EQ(header.Tag, c.Tag);
    EXPECT_EQ(header.Length, c.Length);
    // Content must point into the input itself, just after the length bytes, and not to a copy.
    EXPECT_EQ(header.Content, input.Data() + c.ContentAt);
  }
}

struct ObjectIdCase {
  const char* Name;
  Bytes Content;
  bool Accepted;
  std::vector<UINT32> Arcs;
};

// The first sub-identifier holds two arcs: 0x55 is 85 = 2 * 40 + 5, giving 2 and 5, while 0x81
// 0x00 is 128 and gives 2 and 128 - 80 = 48, because the first arc stops at 2. That is also why 19
// bytes of 0x01 make 20 arcs, the most that is accepted, and 20 bytes make one too many.
const ObjectIdCase kObjectIdCases[] = {
    {"commonName", {0x55, 0x04, 0x03}, true, {2, 5, 4, 3}},
    {"sha256WithRSAEncryption",
     {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B}, true, {1, 2, 840, 113549, 1, 1, 11}},
    {"domainComponent",
     {0x09, 0x92, 0x26, 0x89, 0x93, 0xF2, 0x2C, 0x64, 0x01, 0x19}, true,
     {0, 9, 2342, 19200300, 100, 1, 25}},
    {"first arc capped at 2", {0x81, 0x00}, true, {2, 48}},
    {"empty content", {}, true, {}},
    {"20 arcs", Bytes(19, 0x01), true, {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"21 arcs", Bytes(20, 0x01), false, {}},
    {"sub-identifier cut off", {0x55, 0x84}, false, {}},
    {"only a continuation byte", {0x80}, false, {}},
};

// Arcs are compared only up to ArcCount, so the empty content passes with a count of zero. After a
// refusal the test looks at nothing in the result.
TEST(DerObjectId, DecodesArcsOrRefuses) {
  for (const ObjectIdCase& c : kObjectIdCases) {
    SCOPED_TRACE(c.Name);
    const certtest::ExactBuffer input(c.Content);
    ObjectId id{};
    const bool accepted = ParseObjectId(input.Data(), input.Size(), &id);
    ASSERT_EQ(accepted, c.Accepted);
    if (!accepted) continue;
    EXPECT_EQ(std::vector<UINT32>(id.Arcs, id.Arcs + id.ArcCount), c.Arcs);
  }
}

// Unlike the bare content above, an element without content is refused here. The accepted row is
// followed by a NULL element, which shows that the reader stops at the end of its own element.
TEST(DerObjectId, AnElementMustBeAUniversalObjectIdentifierWithContent) {
  struct ElementCase {
    const char* Name;
    Bytes Input;
    bool Accepted;
  };
  const ElementCase cases[] = {
      {"OBJECT IDENTIFIER", {0x06, 0x03, 0x55, 0x04, 0x03, 0x05, 0x00}, true},
      {"empty OBJECT IDENTIFIER", {0x06, 0x00}, false},
      {"context tag 6", {0x86, 0x01, 0x55}, false},
      {"OCTET STRING", {0x04, 0x01, 0x55}, false},
      {"content past the end", {0x06, 0x04, 0x55, 0x04, 0x03}, false},
  };
  for (const ElementCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const certtest::ExactBuffer input(c.Input);
    ObjectId id{};
    const UINT8* next = nullptr;
    ASSERT_EQ(ReadObjectIdElement(input.Data(), input.Size(), &id, &next), c.Accepted);
    if (c.Accepted) {
      // Two header bytes and three content bytes put the next element at offset 5 of 7. The
      // constant fits the one accepted row; another accepted row of a different length would need
      // its own offset.
      EXPECT_EQ(next, input.Data() + 5);
    }
  }
}

}  // namespace
