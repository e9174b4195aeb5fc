#include "host/flash_map/nvram_choice.h"

#include "host/pe/pe_hex.h"

namespace flash_map {

namespace {

// Numbers in messages as the loader's and the tool's are written.
using host::pe::Hex;

std::vector<std::size_t> NvramVolumes(const std::vector<FirmwareVolume>& volumes) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    if (volumes[i].Nvram) found.push_back(i);
  }
  return found;
}

std::string Candidates(const std::vector<FirmwareVolume>& volumes,
                       const std::vector<std::size_t>& nvram, std::uint64_t imageSize) {
  std::string text;
  for (std::size_t i : nvram) {
    text += (text.empty() ? "" : ", ") + Hex(FlashAddress(imageSize, volumes[i].Offset)) + " (" +
            Hex(volumes[i].Size) + " bytes)";
  }
  return text;
}

std::variant<std::size_t, std::string> NvramAt(const std::vector<FirmwareVolume>& volumes,
                                               std::uint64_t imageSize, std::uint64_t address) {
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    if (volumes[i].Nvram && FlashAddress(imageSize, volumes[i].Offset) == address) return i;
  }
  return "no NVRAM volume starts at " + Hex(address);
}

std::variant<NvramChoice, std::string> NamedChoice(const std::vector<FirmwareVolume>& volumes,
                                                   std::uint64_t imageSize, const NamedNvram& named) {
  NvramChoice choice;
  choice.Named = true;
  std::variant<std::size_t, std::string> main = NvramAt(volumes, imageSize, named.Main);
  if (const std::string* fault = std::get_if<std::string>(&main)) return *fault;
  choice.Main = std::get<std::size_t>(main);
  if (!named.Backup) return choice;
  std::variant<std::size_t, std::string> second = NvramAt(volumes, imageSize, *named.Backup);
  if (const std::string* fault = std::get_if<std::string>(&second)) return *fault;
  choice.Second = std::get<std::size_t>(second);
  if (*choice.Second == choice.Main) return "the second region " + Hex(*named.Backup) + " is the main store";
  if (volumes[*choice.Second].Size != volumes[choice.Main].Size) {
    return "the second region at " + Hex(*named.Backup) + " (" + Hex(volumes[*choice.Second].Size) +
           " bytes) is not the size of the main store (" + Hex(volumes[choice.Main].Size) + " bytes)";
  }
  return choice;
}

}  // namespace

std::variant<NvramChoice, std::string> ChooseNvram(const std::vector<FirmwareVolume>& volumes,
                                                   std::uint64_t imageSize,
                                                   const std::optional<NamedNvram>& named) {
  if (named) return NamedChoice(volumes, imageSize, *named);
  const std::vector<std::size_t> nvram = NvramVolumes(volumes);
  if (nvram.empty()) return std::string("the image holds no NVRAM volume");
  if (nvram.size() == 1) return NvramChoice{.Main = nvram[0], .Second = std::nullopt, .Named = false};
  if (nvram.size() == 2 && volumes[nvram[0]].Size == volumes[nvram[1]].Size) {
    return NvramChoice{.Main = nvram[0], .Second = nvram[1], .Named = false};
  }
  return "the NVRAM store is ambiguous among " + std::to_string(nvram.size()) +
         " NVRAM volumes at " + Candidates(volumes, nvram, imageSize) +
         ": name the main store and its second region with --nvram-at ADDRESS[,BACKUP]";
}

}  // namespace flash_map
