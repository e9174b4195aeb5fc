// UpdateFromImage: the essential variables of the main store carried into a
// caller's image (what the image holds wins), the main store rewritten from it,
// and every malformed image or size refused with nothing changed.
#include <cstring>

#include "store/nvram_guids.h"
#include "store/state_block.h"
#include "tests/variable_smm/nvram_update_fixture.h"
#include "uefi/guids.h"

namespace nvtest {
namespace {

// Apply is 0 here, so results are read from the caller's buffer with ImageValue() and not through
// the driver. The variables cover the three outcomes: essential and missing from the image is
// copied in, present in both keeps the image's value, and not essential stays behind.
TEST_F(NvramUpdateTest, CarriesTheEssentialsIntoTheImageAndKeepsWhatItHolds) {
  Make();
  Bytes image = NewAreaImage(kUpdateRegionSize);
  const UpdateServiceState before = State();
  ASSERT_EQ(Update().UpdateFromImage(&Update(), image.data(), image.size(), 0), EFI_SUCCESS);
  EXPECT_EQ(ImageValue(image, u"BootOrder", EFI_GLOBAL_VARIABLE), BootOrderValue());
  EXPECT_EQ(ImageValue(image, u"Boot0001", EFI_GLOBAL_VARIABLE), LoadOptionValue(u'A'));
  EXPECT_EQ(ImageValue(image, u"Boot0000", EFI_GLOBAL_VARIABLE), LoadOptionValue(u'B'));
  EXPECT_EQ(ImageValue(image, u"ConOut", EFI_GLOBAL_VARIABLE), kNewConOut) << "the image's own wins";
  EXPECT_EQ(ImageValue(image, u"NewOnly", kUpdateVendorGuid), kNewOnlyValue);
  EXPECT_EQ(ImageValue(image, u"Plain", kUpdateVendorGuid), std::nullopt) << "not essential";
  EXPECT_EQ(State(), before) << "without Apply only the caller's buffer changes";

  // An image that holds every essential variable already stays as it is.
  const Bytes carried = image;
  ASSERT_EQ(Update().UpdateFromImage(&Update(), image.data(), image.size(), 0), EFI_SUCCESS);
  EXPECT_EQ(image, carried);
}

TEST_F(NvramUpdateTest, ApplyRewritesTheMainStoreFromTheImageForGood) {
  Make();
  Bytes image = NewAreaImage(kUpdateRegionSize);
  ASSERT_EQ(Update().UpdateFromImage(&Update(), image.data(), image.size(), 1), EFI_SUCCESS);
  // The first pass reads the store the running driver holds, the second what a new boot finds in
  // flash. A rewrite that reached memory alone would pass the first and fail the second.
  for (int boot = 0; boot < 2; ++boot) {
    SCOPED_TRACE(boot == 0 ? "before the reboot" : "after the reboot");
    ExpectEssentialsOfOldStore();
    EXPECT_EQ(Get(u"ConOut", EFI_GLOBAL_VARIABLE), kNewConOut);
    EXPECT_EQ(Get(u"NewOnly", kUpdateVendorGuid), kNewOnlyValue);
    EXPECT_EQ(Get(u"Plain", kUpdateVendorGuid), std::nullopt);
    if (boot == 0) {
      EXPECT_TRUE(MirrorShowsMainStore()) << "the non-SMM copy shows the rewritten store";
      Reboot(Machine().Options());
    }
  }
  // The rewritten store takes writes.
  SetOk(u"Later", kUpdateVendorGuid, {1});
  EXPECT_EQ(Get(u"Later", kUpdateVendorGuid), Bytes{1});
}

// Each case spoils the image or its size; the caller's buffer, the driver and
// flash stay as they were.
TEST_F(NvramUpdateTest, RefusesMalformedImagesAndSizesChangingNothing) {
  Make();
  struct Case {
    const char* What;
    BOOLEAN Apply;
    EFI_STATUS Expected;
    // Takes the buffer, the pointer and the size separately, so a case can make the pointer or
    // size passed to the service disagree with the real buffer.
    std::function<void(Bytes& image, UINT8** at, UINT64* size)> Spoil;
  };
  // Copies byte by byte in the host's order, so the offset needs no alignment.
  const auto put64 = [](Bytes& image, std::size_t at, UINT64 value) {
    std::memcpy(&image[at], &value, sizeof(value));
  };
  // The expected status tells which check refused the image, so each case should break one rule
  // and satisfy those tested before it. The wrapping buffer, for example, starts 0x101 bytes
  // before the end of the address space, and its 0x10000 bytes run past it.
  const std::vector<Case> cases = {
      {"null image", 0, EFI_INVALID_PARAMETER, [](Bytes&, UINT8** at, UINT64*) { *at = nullptr; }},
      {"size 0", 0, EFI_INVALID_PARAMETER, [](Bytes&, UINT8**, UINT64* size) { *size = 0; }},
      {"applied image one byte short", 1, EFI_BAD_BUFFER_SIZE,
       [](Bytes&, UINT8**, UINT64* size) { *size -= 1; }},
      {"applied image one byte long", 1, EFI_BAD_BUFFER_SIZE,
       [](Bytes& image, UINT8**, UINT64* size) {
         image.push_back(0xFF);
         *size += 1;
       }},
      {"no volume signature", 0, EFI_VOLUME_CORRUPTED, [](Bytes& image, UINT8**, UINT64*) { image[0x28] = 0; }},
      {"FvLength one byte short", 1, EFI_VOLUME_CORRUPTED,
       [&](Bytes& image, UINT8**, UINT64*) { put64(image, 0x20, kUpdateRegionSize - 1); }},
      {"size one byte short of FvLength", 0, EFI_VOLUME_CORRUPTED,
       [](Bytes&, UINT8**, UINT64* size) { *size -= 1; }},
      {"extended header beyond the size", 0, EFI_VOLUME_CORRUPTED,
       [&](Bytes& image, UINT8**, UINT64* size) {
         *size = 0x50;
         // FvLength shrinks along with the size, so both are 80 and the length comparison holds.
         // The refusal then comes from the extended header: its size field, 16 bytes into a header
         // at 72, starts at 88.
         put64(image, 0x20, 0x50);
         image[0x34] = 0x48;  // ExtHeaderOffset 72: its size field lies at 88
       }},
      {"no room for the headers", 0, EFI_VOLUME_CORRUPTED,
       [&](Bytes& image, UINT8**, UINT64* size) {
         *size = 72 + 24;
         // Both lengths agree again, at 96, so this is not refused as a mismatch between them.
         put64(image, 0x20, 72 + 24);
       }},
      {"a buffer that wraps the address space", 0, EFI_SECURITY_VIOLATION,
       [](Bytes&, UINT8** at, UINT64*) { *at = reinterpret_cast<UINT8*>(~UINTN{0} - 0x100); }},
      {"the main store's own image", 1, EFI_SECURITY_VIOLATION,
       [](Bytes&, UINT8** at, UINT64*) { *at = gStateBlock.MainStore->Base; }},
      {"the scratch pool", 0, EFI_SECURITY_VIOLATION,
       [](Bytes&, UINT8** at, UINT64*) { *at = gStateBlock.ScratchPoolBase + 8; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Built anew for each case, since Spoil alters it.
    Bytes image = NewAreaImage(kUpdateRegionSize);
    UINT8* at = image.data();
    UINT64 size = image.size();
    c.Spoil(image, &at, &size);
    // Copied after Spoil, so the comparison below shows what the service did to the buffer and not
    // what the case did.
    const Bytes given = image;
    const UpdateServiceState before = State();
    // Passes the possibly altered pointer and size, never image.data() and image.size().
    EXPECT_EQ(Update().UpdateFromImage(&Update(), at, size, c.Apply), c.Expected);
    EXPECT_EQ(State(), before);
    EXPECT_EQ(image, given);
  }
}

// The image is well formed, so it gets through the checks and fails only when the variables are
// copied. Apply has to be 0: an applied image of the wrong size is refused with
// EFI_BAD_BUFFER_SIZE, as the cases above show. Only the driver and flash are compared afterwards;
// the test promises nothing about the contents of the caller's buffer.
TEST_F(NvramUpdateTest, AnImageTooSmallForTheEssentialsReportsTheCopyFailure) {
  Make();
  // Room for the headers and little more: BootOrder with its options does not fit.
  Bytes tiny = MakeVolumeImage(160, NvramFileGuid);
  const UpdateServiceState before = State();
  EXPECT_EQ(Update().UpdateFromImage(&Update(), tiny.data(), tiny.size(), 0), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(State(), before);
}

}  // namespace
}  // namespace nvtest
