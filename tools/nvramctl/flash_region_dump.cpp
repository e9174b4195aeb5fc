/*
 * Dumps the region chosen from the flash file, as JSON or text, gathering the facts once for
 * either form.
 */
#include "flash_region_dump.h"

#include "dump.h"
#include "json_output.h"
#include "region_choice.h"
#include "text_output.h"

namespace nvramctl {

void DumpFlashRegion(const FlashSettings& settings, const Request& request, std::ostream& out) {
  // With false, a missing file is an error instead of being dumped as a blank part.
  const host::NorFlash flash = OpenFlashFile(settings, false);
  const RegionChoice choice =
      ChooseRegion(flash.Contents(), settings.RegionSize, settings.TwoRegions);
  const DumpFacts facts = GatherRegionDumpFacts(flash.Contents(), choice, settings.Path.string());
  if (request.Json) {
    out << DumpJson(facts).dump(2) << "\n";
  } else {
    PrintDumpText(out, facts);
  }
}

}  // namespace nvramctl
