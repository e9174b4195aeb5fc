// The store list installed over an image, as the driver's start-up builds it.
#include "host/image_store_set.h"

#include <gtest/gtest.h>

#include "host/image_error.h"
#include "store/nvram_guids.h"
#include "tests/support/image_builder.h"
#include "uefi/guids.h"

namespace {

using host::ImageLayout;
using host::ImageStoreSet;
using nvimage::Bytes;

constexpr std::uint8_t kNvBsRt = nvimage::kValid | nvimage::kAsciiName | nvimage::kRuntime;

Bytes DefaultsImage() {
  // 0x100 bytes is the size the first test expects of the nested store. The record refers to its
  // GUID by table index, so index 0 has to be filled in for it.
  nvimage::StoreImageBuilder defaults(0x100);
  defaults.Guid(0, EFI_GLOBAL_VARIABLE);
  defaults.HeadRecord(kNvBsRt, 0, u"Timeout", {5, 0});
  return defaults.Image();
}

// A volume with Lang and, when asked, a "StdDefaults" variable.
Bytes Volume(bool withDefaults, std::size_t size = 0x2000) {
  Bytes image = nvimage::MakeVolumeImage(size, NvramFileGuid);
  nvimage::StoreImageBuilder store(size, nvimage::kVolumeHeaderSize);
  store.Guid(0, EFI_GLOBAL_VARIABLE).Guid(1, DefaultsVariableGuid);
  store.HeadRecord(kNvBsRt, 0, u"Lang", {'e', 'n', 'g', 0});
  if (withDefaults)
    store.HeadRecord(nvimage::kValid | nvimage::kAsciiName, 1, u"StdDefaults", DefaultsImage());
  // Only the bytes behind the volume header are copied, so the headers made by MakeVolumeImage
  // stay. Both buffers are made with the same size, so the copy fits exactly.
  std::copy(store.Image().begin() + nvimage::kVolumeHeaderSize, store.Image().end(),
            image.begin() + nvimage::kVolumeHeaderSize);
  return image;
}

TEST(ImageStoreSet, VolumeIsTheMainStoreFollowedByItsStdDefaults) {
  // set has to live as long as gStateBlock is read: its constructor fills the global list and its
  // destructor empties it.
  const ImageStoreSet set(Volume(true), ImageLayout::Volume);
  ASSERT_EQ(gStateBlock.StoreCount, 2u);
  const VariableStore& main = gStateBlock.StoreList[0];
  const VariableStore& defaults = gStateBlock.StoreList[1];
  EXPECT_EQ(gStateBlock.MainStore, &main);
  EXPECT_EQ(set.DefaultsStore(), &defaults);
  EXPECT_EQ(main.Flags, STORE_NON_VOLATILE);
  EXPECT_EQ(main.HeaderSize, nvimage::kVolumeHeaderSize);
  EXPECT_EQ(main.Size, 0x2000u);
  EXPECT_EQ(main.GuidCount, 2);  // scanned, as an opened main store is
  EXPECT_EQ(defaults.Flags, STORE_NON_VOLATILE | STORE_DEFAULTS | STORE_CHECK_EARLIER);
  EXPECT_EQ(defaults.HeaderSize, 0u);
  EXPECT_EQ(defaults.Size, 0x100u);
  // The defaults image is the StdDefaults value inside the main image.
  EXPECT_GT(defaults.Base, main.Base);
  EXPECT_LT(defaults.Base + defaults.Size, main.Base + main.Size);
  EXPECT_EQ(set.StoreName(&main), "main");
  EXPECT_EQ(set.StoreName(&defaults), "StdDefaults");
}

TEST(ImageStoreSet, VolumeWithoutStdDefaultsHasOneStore) {
  const ImageStoreSet set(Volume(false), ImageLayout::Volume);
  EXPECT_EQ(gStateBlock.StoreCount, 1u);
  EXPECT_EQ(set.DefaultsStore(), nullptr);
}

// The same defaults bytes given bare: no volume header, so HeaderSize is 0, and no main store. The
// flags equal those of the nested defaults store in the volume.
TEST(ImageStoreSet, StoreOnlyIsOneReadOnlyDefaultsStore) {
  const ImageStoreSet set(DefaultsImage(), ImageLayout::StoreOnly);
  ASSERT_EQ(gStateBlock.StoreCount, 1u);
  const VariableStore& store = gStateBlock.StoreList[0];
  EXPECT_EQ(store.Flags, STORE_NON_VOLATILE | STORE_DEFAULTS | STORE_CHECK_EARLIER);
  EXPECT_EQ(store.HeaderSize, 0u);
  EXPECT_EQ(store.Ops, nullptr);
  EXPECT_EQ(store.FreeStart, store.Base + store.Size);  // not scanned, like a nested store
  EXPECT_EQ(gStateBlock.MainStore, nullptr);
}

TEST(ImageStoreSet, ResetsTheStoreListWhenItGoesAway) {
  { const ImageStoreSet set(Volume(true), ImageLayout::Volume); }
  // The braces end the set's life before the checks, so they see what the destructor leaves.
  EXPECT_EQ(gStateBlock.StoreCount, 0u);
  EXPECT_EQ(gStateBlock.MainStore, nullptr);
}

struct RejectCase {
  const char* What;
  Bytes Image;
  ImageLayout Layout;
  const char* Message;
};

TEST(ImageStoreSet, RejectsBytesThatAreNoStore) {
  Bytes badSignature = Volume(false);
  // Offset 0x28 is the first byte of the _FVH signature: 16 zero bytes, a 16-byte GUID and an
  // 8-byte length come before it.
  badSignature[0x28] = 'X';
  Bytes headersOnly = Volume(false);
  headersOnly.resize(100);  // the records area could not hold GUID table entry 0
  // The 15-byte store is one byte short of a 16-byte GUID.
  const RejectCase cases[] = {
      {"empty file", {}, ImageLayout::Volume, "no firmware volume header"},
      {"no _FVH", badSignature, ImageLayout::Volume, "no firmware volume header"},
      {"headers only", headersOnly, ImageLayout::Volume, "too small"},
      {"store below one GUID entry", Bytes(15, 0xFF), ImageLayout::StoreOnly,
       "smaller than one GUID"},
  };
  for (const RejectCase& c : cases) {
    // A try block rather than EXPECT_THROW, so that the message can be searched. An exception of
    // another type is not caught here and still fails the test.
    try {
      const ImageStoreSet set(c.Image, c.Layout);
      ADD_FAILURE() << c.What << ": accepted";
    } catch (const host::ImageError& error) {
      EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos)
          << c.What << ": " << error.what();
    }
    // No destructor runs for an object whose constructor threw, so the constructor itself must
    // leave the list empty.
    EXPECT_EQ(gStateBlock.StoreCount, 0u) << c.What;
  }
}

TEST(ImageStoreSet, FromFileNamesTheFileInItsErrors) {
  try {
    (void)ImageStoreSet::FromFile(NVRAM_EXAMPLES_DIR "/defaults_example.bin", ImageLayout::Volume);
    ADD_FAILURE() << "a bare defaults image was taken for a volume";
  } catch (const host::ImageError& error) {
    // Compares the whole text, so the path has to come first, followed by a colon and the reason.
    EXPECT_EQ(std::string(error.what()), NVRAM_EXAMPLES_DIR
              "/defaults_example.bin: not an NVRAM image (no firmware volume header)");
  }
}

}  // namespace
