/*
 * Builds the facts that a dump prints, either from an image already installed or from one region
 * of a flash file. For flash, the loaded region is first copied out and installed as a volume
 * image. The plain gathering then runs on that copy, and the region list is added from the
 * choice's states.
 */
#include "dump.h"

#include "ffs_state.h"
#include "host/image_error.h"
#include "store_facts.h"
#include "tool_error.h"
#include "volume_facts.h"

namespace nvramctl {

DumpFacts GatherDumpFacts(const host::ImageStoreSet& image, const std::string& path) {
  DumpFacts facts;
  facts.Path = path;
  facts.FileSize = image.Bytes().size();
  facts.StoreOnly = image.Layout() == host::ImageLayout::StoreOnly;
  if (!facts.StoreOnly) facts.Volume = ReadVolumeFacts(image.Bytes(), image.VolumeHeaderSize());
  for (const VariableStore& store : image.Stores())
    facts.Stores.push_back(ReadStoreFacts(image, store));
  return facts;
}

host::ImageStoreSet LoadedRegionImage(std::span<const std::uint8_t> flash,
                                      const RegionChoice& choice, const std::string& path) {
  // Must come before the slice below: with no store in any region, there is no loaded region to
  // cut out.
  if (choice.LoadStatus == EFI_VOLUME_CORRUPTED) {
    throw ToolError(kExitFailure, path + ": " + NoStoreText(choice));
  }
  const std::span<const std::uint8_t> region =
      flash.subspan(choice.LoadedOffset(), choice.RegionSize);
  try {
    return host::ImageStoreSet(std::vector<std::uint8_t>(region.begin(), region.end()),
                               host::ImageLayout::Volume);
  } catch (const host::ImageError& error) {
    throw host::ImageError(path + ": " + error.what());
  }
}

DumpFacts GatherRegionDumpFacts(std::span<const std::uint8_t> flash, const RegionChoice& choice,
                                const std::string& path) {
  const host::ImageStoreSet image = LoadedRegionImage(flash, choice, path);
  DumpFacts facts = GatherDumpFacts(image, path);
  facts.RegionOffset = choice.LoadedOffset();
  for (std::size_t i = 0; i < choice.States.size(); ++i) {
    const std::uint8_t logical = choice.States[i];
    RegionFacts region;
    region.Offset = i * choice.RegionSize;
    // The choice holds inverted state bytes, so the stored byte is recovered first: logical 0x07
    // becomes 0xF8. The no-state marker is mapped by hand to 0xFF, the stored byte that means no
    // state.
    region.State = DecodeFfsState(logical == kNoRegionState ? 0xFF : static_cast<std::uint8_t>(~logical));
    region.Loaded = i == choice.Loaded;
    facts.Regions.push_back(region);
  }
  return facts;
}

}  // namespace nvramctl
