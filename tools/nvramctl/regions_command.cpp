#include "regions_command.h"

#include <fstream>

#include "argument_text.h"
#include "file_bytes.h"
#include "file_lock.h"
#include "flashrom_layout.h"
#include "hex_text.h"
#include "host/flash_map/whole_image_map.h"
#include "host/guid_text.h"
#include "json_output.h"
#include "tool_error.h"

namespace nvramctl {

namespace {

using flash_map::FirmwareVolume;
using flash_map::WholeImageMap;

std::uint64_t AddressArgument(const std::string& text) {
  const std::optional<std::uint64_t> value = ParseNumber(text);
  if (!value) {
    throw ToolError(kExitUsage, "malformed --nvram-at address '" + text +
                                    "': expected ADDRESS[,BACKUP], e.g. 0xFFC00000,0xFFC40000");
  }
  return *value;
}

std::uint64_t Address(const WholeImageMap& map, std::uint64_t offset) {
  return flash_map::FlashAddress(map.ImageSize, offset);
}

Json VolumeJson(const WholeImageMap& map, const FirmwareVolume& volume) {
  return {{"offset", volume.Offset},
          {"size", volume.Size},
          {"flash_address", Address(map, volume.Offset)},
          {"file_system_guid", host::FormatGuid(volume.FileSystemGuid)},
          {"kind", volume.Kind},
          {"nvram", volume.Nvram}};
}

Json RegionsJson(const WholeImageMap& map) {
  Json document = {{"image_size", map.ImageSize}, {"flash_base", Address(map, 0)}};
  document["descriptor"] = nullptr;
  if (map.Descriptor) {
    Json regions = Json::array();
    for (const flash_map::FlashRegion& region : map.Descriptor->Regions) {
      regions.push_back({{"index", region.Index},
                         {"name", region.Name},
                         {"title", region.Title},
                         {"base", region.Base},
                         {"limit", region.Limit}});
    }
    document["descriptor"] = {{"region_table", map.Descriptor->RegionTableOffset},
                              {"regions", regions}};
  }
  Json volumes = Json::array();
  for (const FirmwareVolume& volume : map.Volumes) volumes.push_back(VolumeJson(map, volume));
  document["volumes"] = volumes;
  const FirmwareVolume* second = map.Second();
  document["nvram"] = {{"main", VolumeJson(map, map.Main())},
                       {"second", second ? VolumeJson(map, *second) : Json(nullptr)},
                       {"named", map.Nvram.Named},
                       {"flashrom_regions", NvramLayoutNames(map)}};
  return document;
}

void PrintNvramLine(std::ostream& out, const char* label, const WholeImageMap& map,
                    const FirmwareVolume& volume) {
  out << "  " << label << Hex(volume.Offset) << "-" << Hex(volume.Offset + volume.Size - 1)
      << ", flash " << Hex(Address(map, volume.Offset)) << ", " << Hex(volume.Size) << " bytes\n";
}

void PrintRegionsText(std::ostream& out, const std::string& path, const WholeImageMap& map) {
  out << path << ": " << Hex(map.ImageSize) << " bytes, mapped at " << Hex(Address(map, 0)) << "-"
      << Hex(Address(map, map.ImageSize - 1)) << "\n";
  if (map.Descriptor) {
    out << "flash descriptor, region table at " << Hex(map.Descriptor->RegionTableOffset) << ":\n";
    for (const flash_map::FlashRegion& region : map.Descriptor->Regions) {
      out << "  " << region.Index << " " << region.Name << " (" << region.Title << ") "
          << Hex(region.Base) << "-" << Hex(region.Limit) << "\n";
    }
  } else {
    out << "no flash descriptor: the image is the BIOS region alone\n";
  }
  out << "firmware volumes:\n";
  for (const FirmwareVolume& volume : map.Volumes) {
    out << "  " << Hex(volume.Offset) << " " << Hex(volume.Size) << " bytes, flash "
        << Hex(Address(map, volume.Offset)) << ", " << host::FormatGuid(volume.FileSystemGuid)
        << " (" << volume.Kind << ")\n";
  }
  out << "NVRAM" << (map.Nvram.Named ? " (named by --nvram-at)" : "") << ":\n";
  PrintNvramLine(out, "main store     ", map, map.Main());
  if (const FirmwareVolume* second = map.Second()) {
    PrintNvramLine(out, "second region  ", map, *second);
  } else {
    out << "  second region  none\n";
  }
  out << "  flashrom regions:";
  for (const std::string& name : NvramLayoutNames(map)) out << " -i " << name;
  out << "\n";
}

void WriteLayoutFile(const std::string& path, const WholeImageMap& map) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << FlashromLayout(map);
  file.close();
  if (!file) throw ToolError(kExitFailure, path + ": cannot write the flashrom layout file");
}

}  // namespace

flash_map::NamedNvram ReadNvramAt(const std::string& text) {
  flash_map::NamedNvram named;
  const std::size_t comma = text.find(',');
  named.Main = AddressArgument(text.substr(0, comma));
  if (comma != std::string::npos) named.Backup = AddressArgument(text.substr(comma + 1));
  return named;
}

int RunRegionsCommand(const std::vector<std::string>& operands, const RegionsArguments& arguments,
                      bool json, bool wait, std::ostream& out) {
  if (operands.size() != 1) throw ToolError(kExitUsage, "regions takes one operand: IMAGE");
  std::optional<flash_map::NamedNvram> named;
  if (arguments.NvramAt) named = ReadNvramAt(*arguments.NvramAt);
  const std::string& path = operands.front();
  const FileLock lock(path, LockUse::Read, wait, "image file");
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path, InputFile::WholeImage);
  std::variant<WholeImageMap, std::string> mapped = flash_map::MapWholeImage(bytes, named);
  if (const std::string* fault = std::get_if<std::string>(&mapped)) {
    throw ToolError(kExitFailure, path + ": " + *fault);
  }
  const WholeImageMap& map = std::get<WholeImageMap>(mapped);
  if (arguments.FlashromLayout) WriteLayoutFile(*arguments.FlashromLayout, map);
  if (json) {
    out << RegionsJson(map).dump(2) << "\n";
  } else {
    PrintRegionsText(out, path, map);
  }
  return 0;
}

}  // namespace nvramctl
