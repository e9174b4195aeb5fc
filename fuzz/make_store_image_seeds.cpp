// Writes the hand-made seeds of fuzz_store_image into a directory:
//   make_store_image_seeds DIR
// Each seed is the two configuration bytes of store_image_input.h followed by
// store images laid down with the test image builder.
#include <cstdio>
#include <fstream>
#include <string>

#include "fuzz/store_image_input.h"
#include "store/nvram_guids.h"
#include "host/image_builder/nvram_image_builder.h"
#include "uefi/guids.h"

namespace {

using nvimage::Bytes;
using nvimage::StoreImageBuilder;
using namespace nvfuzz;

constexpr std::uint8_t kAsciiNv = nvimage::kValid | nvimage::kAsciiName;
constexpr std::uint8_t kAsciiRt = kAsciiNv | nvimage::kRuntime;
constexpr EFI_GUID kVendorGuid = MakeGuid("4C920B84-7F88-4054-9861-B72C72D710BB");

// Nothing marks where the first image ends: both follow the two leading bytes end to end, so
// `split` has to match their sizes whenever `second` is given.
Bytes Seed(std::uint8_t mode, std::uint8_t split, const Bytes& first, const Bytes& second = {}) {
  Bytes out{mode, split};
  out.insert(out.end(), first.begin(), first.end());
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

// A few variables of each kind: ASCII and UCS-2 names, inline GUID, an update
// chain, a deleted record, a hardware error record.
void TypicalRecords(StoreImageBuilder& b) {
  // Takes GUID slots 0 and 1, so a caller that adds GUIDs of its own has to start at slot 2.
  b.Guid(0, EFI_GLOBAL_VARIABLE).Guid(1, kVendorGuid);
  std::size_t timeout = b.HeadRecord(kAsciiRt, 0, u"Timeout", {0x05, 0x00});
  b.HeadRecord(kAsciiRt, 0, u"Boot0000", Bytes(40, 0x11));
  std::size_t order = b.HeadRecord(kAsciiRt, 0, u"BootOrder", {0x00, 0x00});
  b.HeadRecord(nvimage::kValid, 1, u"Setup\u2126", Bytes(24, 0x22));
  b.InlineHeadRecord(kAsciiNv, kVendorGuid, u"Setup", Bytes(32, 0x33));
  std::size_t gone = b.HeadRecord(kAsciiNv, 1, u"Lang", {'e', 'n', 'g', 0});
  b.Delete(gone);
  std::size_t update = b.UpdateRecord(nvimage::kValid | nvimage::kRuntime, {0x0A, 0x00});
  // An update holds flags and data but no name, so only the link from its head ties it to Timeout,
  // whose value goes from 5 to 10.
  b.Link(timeout, update);
  std::size_t u1 = b.UpdateRecord(nvimage::kValid | nvimage::kRuntime, {0x00, 0x00, 0x01, 0x00});
  b.Link(order, u1);
  std::size_t u2 =
      b.UpdateRecord(nvimage::kValid | nvimage::kRuntime, {0x01, 0x00, 0x00, 0x00, 0x02, 0x00});
  // Second link of the chain: BootOrder lists 0 in its head, then 0, 1 in u1, then 1, 0, 2 in u2.
  // A reader that follows just one link gets a stale value.
  b.Link(u1, u2);
  b.HeadRecord(kAsciiRt | nvimage::kHwErrorRecord, 0, u"HwErrRec0000", Bytes(16, 0x44));
  b.HeadRecord(kAsciiNv, 1, u"Lang", {'f', 'r', 'a', 0});
}

Bytes TypicalVolume(std::size_t size) {
  StoreImageBuilder b(size, nvimage::kVolumeHeaderSize);
  // Replaces the builder's whole image, so it has to come before any record is added. The start
  // offset given to the constructor keeps the records clear of the volume header.
  b.Image() = nvimage::MakeVolumeImage(size, NvramFileGuid);
  TypicalRecords(b);
  return b.Image();
}

Bytes TypicalBare(std::size_t size) {
  StoreImageBuilder b(size);
  TypicalRecords(b);
  return b.Image();
}

// A volume with an extended header: ExtHeaderOffset 0x78, ExtHeaderSize 0x14,
// so records start at 0x90 + 24.
Bytes ExtHeaderVolume() {
  constexpr std::size_t kSize = 2048;
  // The extended header ends at 0x78 + 0x14 = 0x8C, and rounding up to a multiple of 8 gives 0x90.
  // With 24 more bytes the first record lands at 0xA8.
  StoreImageBuilder b(kSize, 0x90 + 24);
  b.Image() = nvimage::MakeVolumeImage(kSize, NvramFileGuid);
  Bytes& image = b.Image();
  image[0x34] = 0x78;
  image[0x35] = 0x00;
  for (std::size_t i = 0x78; i < 0x78 + 16; ++i) image[i] = static_cast<std::uint8_t>(i);
  image[0x78 + 16] = 0x14;
  image[0x78 + 17] = image[0x78 + 18] = image[0x78 + 19] = 0;
  b.Guid(0, EFI_GLOBAL_VARIABLE);
  b.HeadRecord(kAsciiRt, 0, u"PlatformLang", {'e', 'n', '-', 'U', 'S', 0});
  return image;
}

// Authenticated variables with their trailers, and checksummed records.
Bytes AuthAndChecksums() {
  StoreImageBuilder b(2048);
  b.Guid(0, EFI_GLOBAL_VARIABLE).Guid(1, EFI_IMAGE_SECURITY_DATABASE_GUID);
  const std::uint8_t auth = kAsciiRt | nvimage::kExtTrailer | nvimage::kAuthWrite;
  b.HeadRecord(auth, 0, u"PK", Bytes(64, 0x50), nvimage::AuthHeadTrailer(0x20, 1, 0xA5));
  std::size_t db = b.HeadRecord(auth, 1, u"db", Bytes(96, 0x51), nvimage::AuthHeadTrailer(0x20, 2, 0xA6));
  std::size_t dbUpdate = b.UpdateRecord(nvimage::kValid | nvimage::kRuntime | nvimage::kExtTrailer |
                                            nvimage::kAuthWrite,
                                        Bytes(128, 0x52), nvimage::AuthUpdateTrailer(3));
  b.Link(db, dbUpdate);
  // ExtFlags with the checksum bit, one checksum byte, ExtSize 4.
  auto checksummed = [&](std::u16string_view name, bool good) {
    // The checksum byte starts as 0 so that it adds nothing to the sum taken over the record
    // below.
    std::size_t at = b.HeadRecord(kAsciiNv | nvimage::kExtTrailer, 0, name, Bytes(8, 0x60),
                                  {0x01, 0x00, 0x04, 0x00});
    Bytes& image = b.Image();
    const std::size_t size = image[at + 4] | (image[at + 5] << 8);
    // Leaves out the signature (bytes 0 to 3) and the Next link (bytes 6 to 8), which can be
    // written after the rest of the record. The size, the flags and everything from byte 10 on are
    // covered.
    std::uint8_t sum = static_cast<std::uint8_t>(image[at + 4] + image[at + 5] + image[at + 9]);
    for (std::size_t i = 10; i < size; ++i) sum = static_cast<std::uint8_t>(sum + image[at + i]);
    // The trailer is the last 4 bytes, so its checksum is at size - 3. Negating the sum brings the
    // total to 0 modulo 256: a sum of 0x3C stores 0xC4. The damaged record stores one more, 0xC5,
    // and totals 1.
    image[at + size - 3] = static_cast<std::uint8_t>(0 - sum + (good ? 0 : 1));
  };
  checksummed(u"Checked", true);
  checksummed(u"Damaged", false);
  return b.Image();
}

// A nested defaults store image holding a few of the main store's names.
Bytes DefaultsImage(std::uint8_t fill) {
  // `fill` goes into every value, so the data read back tells which defaults image supplied it.
  StoreImageBuilder b(512);
  b.Guid(0, EFI_GLOBAL_VARIABLE).Guid(1, kVendorGuid);
  b.HeadRecord(kAsciiRt, 0, u"Timeout", {fill, 0x00});
  b.HeadRecord(kAsciiNv, 1, u"Setup", Bytes(32, fill));
  b.HeadRecord(nvimage::kValid, 1, u"Setup", Bytes(16, fill));  // same name stored as UCS-2
  b.HeadRecord(kAsciiNv, 1, u"DefaultsOnly", Bytes(4, fill));
  return b.Image();
}

Bytes VolumeWithDefaults() {
  constexpr std::size_t kSize = 4096;
  StoreImageBuilder b(kSize, nvimage::kVolumeHeaderSize);
  b.Image() = nvimage::MakeVolumeImage(kSize, NvramFileGuid);
  TypicalRecords(b);
  b.Guid(2, DefaultsVariableGuid);
  b.HeadRecord(kAsciiNv, 2, u"StdDefaults", DefaultsImage(0x70));
  std::size_t mfg = b.HeadRecord(kAsciiNv, 2, u"MfgDefaults", DefaultsImage(0x71));
  std::size_t newer = b.UpdateRecord(nvimage::kValid, DefaultsImage(0x72));
  // Once linked, the newer image stands in for the first one, so the current MfgDefaults carries
  // values of 0x72, not 0x71.
  b.Link(mfg, newer);
  return b.Image();
}

Bytes VolatileStore() {
  StoreImageBuilder b(1024);
  b.Guid(0, EFI_GLOBAL_VARIABLE);
  b.HeadRecord(kAsciiRt, 0, u"BootCurrent", {0x00, 0x00});
  b.HeadRecord(nvimage::kValid | nvimage::kAsciiName, 0, u"BootServicesOnly", {0x01});
  b.HeadRecord(kAsciiRt, 0, u"Timeout", {0x07, 0x00});  // also in the main store
  return b.Image();
}

// The last write stopped before its signature; then a store whose first record
// is broken although valid ones follow.
Bytes InterruptedWrite() {
  StoreImageBuilder b(1024);
  b.Guid(0, EFI_GLOBAL_VARIABLE);
  b.HeadRecord(kAsciiRt, 0, u"ConOut", Bytes(20, 0x80));
  std::size_t head = b.HeadRecord(kAsciiRt, 0, u"ConIn", Bytes(20, 0x81));
  std::size_t update = b.UpdateRecord(nvimage::kValid | nvimage::kRuntime, Bytes(20, 0x82));
  b.Link(head, update);
  // Done after the link is set, which leaves a head pointing at an update without a signature.
  // ErrOut is laid down behind it, so a walk has to step across the unsigned record to reach it.
  b.Unsign(update);
  b.HeadRecord(kAsciiRt, 0, u"ErrOut", Bytes(20, 0x83));
  b.Unsign(b.HeadRecord(kAsciiRt, 0, u"Pending", Bytes(20, 0x84)));
  return b.Image();
}

Bytes BrokenFirstRecord() {
  StoreImageBuilder b(512);
  b.Guid(0, EFI_GLOBAL_VARIABLE);
  std::size_t first = b.HeadRecord(kAsciiRt, 0, u"First", {1});
  b.HeadRecord(kAsciiRt, 0, u"Second", {2});
  b.At(first + 9) = 0xFF;  // flags erased: not a record
  return b.Image();
}

// GUID indexes beyond a small image, names without terminators, bad links.
Bytes OddRecords() {
  StoreImageBuilder b(256);
  b.Guid(0, EFI_GLOBAL_VARIABLE);
  // Slot 200 of a table of 16-byte GUIDs lies 3200 bytes from slot 0, while the whole image has
  // 256.
  b.HeadRecord(kAsciiRt, 200, u"FarGuid", {1});
  b.Record(kAsciiRt, {0, 'N', 'o', 'E', 'n', 'd'}, {}, {});
  std::size_t link = b.HeadRecord(kAsciiRt, 0, u"BackLink", {3});
  // Next is a 3-byte little-endian distance from the record's start, so 2 points into the record's
  // own 10-byte header.
  b.At(link + 6) = 0x02;  // Next shorter than the record
  b.At(link + 7) = 0x00;
  b.At(link + 8) = 0x00;
  // Header 10, body 3, data 1 and trailer 3 make a record of 17 bytes, so a trailer of the claimed
  // size would begin before the record does.
  b.Record(kAsciiRt | nvimage::kExtTrailer, {0, 'T', 0}, {4}, {0x00, 0x40, 0x00});  // ExtSize 64
  return b.Image();
}

// `dir` has to exist already: a stream that fails to open ignores the write and stays failed, so
// the result is false.
bool Write(const std::string& dir, const char* name, const Bytes& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const Bytes volume = TypicalVolume(4096);
  const Bytes defaults = VolumeWithDefaults();
  // Its 1024 bytes behind the 4096 of `defaults` give a split of 255 * 1024 / 5120 = 51, and 51 /
  // 255 of 5120 is exactly 1024. Other sizes may round down and move the boundary off the join.
  const Bytes volatileStore = VolatileStore();
  // Byte 1 puts the volatile store's share of the rest at split / 255.
  const std::uint8_t split = static_cast<std::uint8_t>(
      255 * volatileStore.size() / (defaults.size() + volatileStore.size()));
  bool ok = true;
  // &= does not short-circuit, so the remaining seeds are still written after one fails.
  ok &= Write(dir, "seed_bare_store", Seed(0x00, 0, TypicalBare(1024)));
  ok &= Write(dir, "seed_volume", Seed(kModeVolume, 0, volume));
  ok &= Write(dir, "seed_volume_read_only", Seed(kModeVolume | kModeReadOnlyMain, 0, volume));
  ok &= Write(dir, "seed_volume_ext_header", Seed(kModeVolume, 0, ExtHeaderVolume()));
  ok &= Write(dir, "seed_auth_checksums", Seed(0x00, 0, AuthAndChecksums()));
  ok &= Write(dir, "seed_defaults_after_main",
              Seed(kModeVolume | kModeStdAfterMain | kModeMfgFirst | kModeSecondStore, split,
                   defaults, volatileStore));
  ok &= Write(dir, "seed_defaults_first",
              Seed(kModeVolume | kModeStdFirst | kModeSecondStore, split, defaults, volatileStore));
  ok &= Write(dir, "seed_runtime",
              Seed(kModeVolume | kModeSecondStore | kModeAtRuntime | kModeStdAfterMain, split,
                   defaults, volatileStore));
  ok &= Write(dir, "seed_runtime_check_off",
              Seed(kModeVolume | kModeSecondStore | kModeAtRuntime | kModeNoRuntimeCheck, split,
                   defaults, volatileStore));
  ok &= Write(dir, "seed_interrupted_write", Seed(0x00, 0, InterruptedWrite()));
  ok &= Write(dir, "seed_broken_first_record", Seed(0x00, 0, BrokenFirstRecord()));
  ok &= Write(dir, "seed_odd_records", Seed(0x00, 0, OddRecords()));
  ok &= Write(dir, "seed_empty_store", Seed(0x00, 0, Bytes(64, 0xFF)));
  if (!ok) {
    std::fprintf(stderr, "cannot write seeds into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
