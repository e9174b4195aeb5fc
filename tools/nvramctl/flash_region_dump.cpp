#include "flash_region_dump.h"

#include "dump.h"
#include "host/image_store_set.h"
#include "json_output.h"
#include "maintenance/region_state.h"
#include "text_output.h"

namespace nvramctl {

namespace {

// Offset of the region that FlashLoad would take: the second only when the
// State bytes prefer it; the first when neither holds a store.
std::uint64_t CurrentRegionOffset(const host::NorFlash& flash, const FlashSettings& settings) {
  if (!settings.TwoRegions) return 0;
  const std::span<const UINT8> contents = flash.Contents();
  const RegionPreference preference = PreferRegion(
      ImageRegionState(contents.data()), ImageRegionState(contents.data() + settings.RegionSize));
  return !preference.PreferFirst && preference.SecondValid ? settings.RegionSize : 0;
}

}  // namespace

void DumpFlashRegion(const FlashSettings& settings, const Request& request, std::ostream& out) {
  const host::NorFlash flash = OpenFlashFile(settings, false);
  const std::uint64_t offset = CurrentRegionOffset(flash, settings);
  const std::span<const UINT8> region = flash.Contents().subspan(offset, settings.RegionSize);
  const host::ImageStoreSet image(std::vector<std::uint8_t>(region.begin(), region.end()),
                                  host::ImageLayout::Volume);
  DumpFacts facts = GatherDumpFacts(image, settings.Path.string());
  facts.RegionOffset = offset;
  if (request.Json) {
    out << DumpJson(facts).dump(2) << "\n";
  } else {
    PrintDumpText(out, facts);
  }
}

}  // namespace nvramctl
