/*
 * Finds which region of a flash image the driver would load, by running the driver's FlashLoad
 * over an emulated part filled with the image's bytes. ImageFileRegions first decides from the
 * volume headers whether a file is a pair of regions, and hands only such pairs to ChooseRegion.
 * The resulting RegionChoice feeds the two text helpers, which word it for messages.
 */
#include "region_choice.h"

#include "hex_text.h"
#include "host/flash/emulated_flash_service.h"
#include "maintenance/flash_load.h"
#include "maintenance/flash_store_access.h"
#include "maintenance/region_state.h"
#include "tool_error.h"

namespace nvramctl {

namespace {

// FvLength of the volume at `at`, 0 when no volume starts there.
std::uint64_t VolumeLengthAt(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  // The header probe reads REGION_PROBE_SIZE bytes, so an offset too close to the end counts as
  // holding no volume.
  if (bytes.size() < at + REGION_PROBE_SIZE) return 0;
  const std::uint8_t* region = bytes.data() + at;
  return ImageVolumeHeaderSize(region) == 0 ? 0 : ImageVolumeLength(region);
}

}  // namespace

// `flash` must be a whole number of regions, because the state of each is read at every multiple
// of `regionSize`.
RegionChoice ChooseRegion(std::span<const std::uint8_t> flash, std::uint64_t regionSize,
                          bool twoRegions) {
  host::NorFlash part(flash.size());
  part.Restore(flash);
  host::EmulatedFlashService service(part);
  // A copy of the template, so the addresses and device set below apply to this call alone.
  FlashStoreAccess access = FlashStoreAccessTemplate;
  access.CurrentRegion = part.Base();
  access.AlternateRegion = twoRegions ? part.Base() + regionSize : 0;
  access.Device = service.Device();
  std::vector<UINT8> image(regionSize);
  UINT32 headerSize = 0;

  RegionChoice choice;
  choice.RegionSize = regionSize;
  choice.LoadStatus = FlashLoad(&access.Ops, image.data(), regionSize, 1, &headerSize);
  // FlashLoad leaves its choice in access.CurrentRegion: still the part's base means region 0, any
  // other address region 1.
  choice.Loaded = access.CurrentRegion == part.Base() ? 0 : 1;
  for (std::uint64_t at = 0; at < flash.size(); at += regionSize)
    choice.States.push_back(ImageRegionState(flash.data() + at));
  // A region counts as taken over only if the load succeeded and the region it chose was not yet
  // committed.
  choice.TakenOver = choice.Usable() && choice.States[choice.Loaded] == REGION_STATE_NOT_COMMITTED;
  return choice;
}

std::optional<RegionChoice> ImageFileRegions(std::span<const std::uint8_t> bytes,
                                             const std::string& path) {
  const std::uint64_t size = bytes.size();
  std::uint64_t length = VolumeLengthAt(bytes, 0);
  // A first region that holds no volume: the second may, at half the file.
  if (length == 0 && size % 2 == 0 && VolumeLengthAt(bytes, size / 2) == size / 2) {
    length = size / 2;
  }
  // In a file of 0x20000 bytes, a volume of 0x20000 is a single store and returns nothing, one of
  // 0x10000 goes on as two regions, and one of 0x18000 throws below.
  if (length == 0 || length >= size) return std::nullopt;
  if (length * 2 != size || length % FLASH_BLOCK_SIZE != 0) {
    throw ToolError(kExitFailure, path + ": the volume is " + Hex(length) + " bytes, the file " +
                                      Hex(size) + ": neither one store nor two regions");
  }
  return ChooseRegion(bytes, length, true);
}

// Region 1 with a region size of 0x10000 gives "the second region (at 0x10000)".
std::string RegionLabel(const RegionChoice& choice, std::size_t region) {
  const char* ordinal = region == 0 ? "first" : "second";
  return std::string("the ") + ordinal + " region (at " + Hex(region * choice.RegionSize) + ")";
}

}  // namespace nvramctl

namespace nvramctl {

std::string NoStoreText(const RegionChoice& choice) {
  std::string states;
  for (std::size_t i = 0; i < choice.States.size(); ++i)
    states += (i == 0 ? "" : " and ") + Hex(choice.States[i], 2);
  // Each phrase opens a parenthesis that the shared ending closes, so the two must keep the same
  // shape.
  return (choice.States.size() == 2 ? "neither region held a valid store (states "
                                    : "the region held no valid store (state ") +
         states + ")";
}

}  // namespace nvramctl
