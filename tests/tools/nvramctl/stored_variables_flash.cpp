/*
 * Turns a list of variables into flash bytes: each variable becomes one record of a store image,
 * and that image's record area is then laid over a newly made volume. The flash writer puts a
 * default variable ahead of the caller's, has the volume built from the whole list, and pads it
 * with erased bytes to two regions.
 */
#include "stored_variables_flash.h"

#include <algorithm>
#include <fstream>

#include "store/nvram_guids.h"

namespace nvramctl_test {

namespace {

constexpr std::size_t kRegionSize = 0x40000;

bool NarrowName(const std::u16string& name) {
  return std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 0x100; });
}

}  // namespace

nvimage::Bytes VolumeHolding(const std::vector<StoredVariable>& variables,
                             const nvimage::ExtendedHeader& ext) {
  const std::size_t records = nvimage::RecordsOffset(ext);
  nvimage::StoreImageBuilder store(kRegionSize, records);
  for (const StoredVariable& variable : variables) {
    std::uint8_t flags = nvimage::kValid;
    if (variable.Runtime) flags |= nvimage::kRuntime;
    if (NarrowName(variable.Name)) flags |= nvimage::kAsciiName;
    // Stays empty for a variable that is not time-based, whose flags then lack the trailer and
    // authenticated-write bits too.
    nvimage::Bytes trailer;
    if (variable.TimeBased) {
      flags |= nvimage::kExtTrailer | nvimage::kAuthWrite;
      trailer = nvimage::AuthHeadTrailer(0x20, variable.AuthStamp, 0);
    }
    store.InlineHeadRecord(flags, variable.Guid, variable.Name, variable.Data, trailer);
  }
  nvimage::Bytes volume = nvimage::MakeVolumeImage(kRegionSize, NvramFileGuid, ext);
  // The copy starts at the same offset in both images, so what MakeVolumeImage wrote below
  // `records` is kept.
  std::copy(store.Image().begin() + records, store.Image().end(), volume.begin() + records);
  return volume;
}

void WriteFlashHolding(const std::filesystem::path& file,
                       const std::vector<StoredVariable>& variables) {
  std::vector<StoredVariable> all = {
      {u"StdDefaults", DefaultsVariableGuid, false, false, 0, nvimage::Bytes(64, 0xFF)}};
  all.insert(all.end(), variables.begin(), variables.end());
  nvimage::Bytes flash = VolumeHolding(all);
  flash.resize(2 * kRegionSize, 0xFF);
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(flash.data()),
             static_cast<std::streamsize>(flash.size()));
}

}  // namespace nvramctl_test
