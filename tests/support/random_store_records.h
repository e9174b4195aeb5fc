// Random store contents for tests that check one way of walking a store
// against another: variables as head records with a few update records,
// perhaps deleted; names repeat (some variables occur twice), both name
// encodings, authenticated records, inline and indexed GUIDs, and now and then
// a value only an update record can hold.
#pragma once

#include <random>
#include <string>

#include "tests/support/image_builder.h"
#include "tests/support/store_fixture.h"

namespace nvtest {

inline const std::u16string kRandomStoreNames[] = {
    u"Boot0001", u"Boot0002", u"BootOrder", u"Lang", u"Setup", u"\u00E9t\u00E9", u"\u03A9mega",
    u"Key", u"K", u""};

// The GUID of table entry `n` (n > 0) and of inline records.
inline EFI_GUID NumberedGuid(unsigned n) {
  EFI_GUID guid = kVendorC;
  guid.Data1 = 0x30000000u + n;
  return guid;
}

// Random records into `b`: a variable is a head record with a few update
// records, perhaps deleted; names repeat, so some variables occur twice.
inline void AddRandomRecords(StoreImageBuilder& b, std::mt19937& random, int variables, unsigned guids) {
  for (unsigned g = 0; g < guids; ++g) b.Guid(g, g == 0 ? kVendorA : NumberedGuid(g));
  auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
  // Room for one more variable of any size, and a GUID table of eight entries.
  const std::size_t last = b.Image().size() - 0x11000;
  for (int v = 0; v < variables && b.Cursor() < last; ++v) {
    const std::u16string& name = kRandomStoreNames[pick(std::size(kRandomStoreNames))];
    bool narrow = true;
    for (char16_t c : name) narrow = narrow && c < 0x100;
    std::uint8_t flags = kValid | (pick(3) == 0 ? kRuntime : 0);
    if (narrow && pick(3) != 0) flags |= kAsciiName;
    const bool auth = pick(5) == 0;
    if (auth) flags |= kAuthWrite | kExtTrailer;
    const bool big = pick(40) == 0;  // written before values were held to a head record
    const Bytes value = Filler(big ? 0 : pick(60), pick(1000));
    const Bytes trailer = auth ? AuthHeadTrailer(pick(2) ? 0x20 : 0x10, pick(1000), 0x5A) : Bytes{};
    std::size_t chain = pick(4) == 0 ? b.InlineHeadRecord(flags, NumberedGuid(pick(guids + 2)),
                                                          name, value, trailer)
                                     : b.HeadRecord(flags, static_cast<std::uint8_t>(pick(guids)),
                                                    name, value, trailer);
    const std::size_t head = chain;
    const unsigned updates = big ? 1 : pick(4);
    for (unsigned u = 0; u < updates; ++u) {
      const std::uint8_t updateFlags =
          kValid | (auth ? static_cast<std::uint8_t>(kAuthWrite | kExtTrailer) : 0);
      const Bytes data = Filler(big ? 0xFFE0 : pick(80), pick(1000));
      const std::size_t next =
          b.UpdateRecord(updateFlags, data, auth ? AuthUpdateTrailer(pick(1000)) : Bytes{});
      b.Link(chain, next);
      chain = next;
    }
    if (pick(6) == 0) b.Delete(head);
  }
}

// A target whose scan ends where its records end. Past the end of a scan that
// stops early, a chain may link to bytes the copy overwrites; the plain copy
// then sees an old variable take the value of the record written there, which
// the index, built before the first write, does not.
inline bool ScansToItsEnd(StoreImageBuilder& b) {
  Bytes image = b.Image();
  const VariableStore store = DescribeStore(image, kMainStoreFlags);
  return static_cast<std::size_t>(store.FreeStart - store.Base) == b.Cursor();
}

// A variable under each of the 256 table entries, so that the copy's table
// fills up too.
inline void AddOnePerGuid(StoreImageBuilder& b) {
  for (unsigned g = 0; g <= MAX_GUID_INDEX; ++g) {
    b.Guid(g, g == 0 ? kVendorA : NumberedGuid(g));
    b.HeadRecord(kValid | kAsciiName, static_cast<std::uint8_t>(g), u"G",
                 Filler(1 + g % 7, g));
  }
}

}  // namespace nvtest
