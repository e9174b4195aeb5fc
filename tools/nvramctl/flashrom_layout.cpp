#include "flashrom_layout.h"

#include <cstdio>

namespace nvramctl {

namespace {

struct LayoutLine {
  std::uint64_t Start;
  std::uint64_t End;  // the last byte
  std::string Name;
};

std::vector<LayoutLine> NvramLines(const flash_map::WholeImageMap& map) {
  const flash_map::FirmwareVolume& main = map.Main();
  const flash_map::FirmwareVolume* second = map.Second();
  if (second == nullptr) return {{main.Offset, main.Offset + main.Size - 1, "nvram"}};
  if (second->Offset == main.Offset + main.Size) {
    return {{main.Offset, second->Offset + second->Size - 1, "nvram"}};
  }
  if (main.Offset == second->Offset + second->Size) {  // the second region below the main store
    return {{second->Offset, main.Offset + main.Size - 1, "nvram"}};
  }
  return {{main.Offset, main.Offset + main.Size - 1, "nvram"},
          {second->Offset, second->Offset + second->Size - 1, "nvram_backup"}};
}

}  // namespace

std::vector<std::string> NvramLayoutNames(const flash_map::WholeImageMap& map) {
  std::vector<std::string> names;
  for (const LayoutLine& line : NvramLines(map)) names.push_back(line.Name);
  return names;
}

std::string FlashromLayout(const flash_map::WholeImageMap& map) {
  std::vector<LayoutLine> lines;
  if (map.Descriptor) {
    for (const flash_map::FlashRegion& region : map.Descriptor->Regions) {
      lines.push_back({region.Base, region.Limit, region.Name});
    }
  }
  for (LayoutLine& line : NvramLines(map)) lines.push_back(std::move(line));
  std::string text;
  for (const LayoutLine& line : lines) {
    char row[64];
    std::snprintf(row, sizeof row, "%08llx:%08llx ", static_cast<unsigned long long>(line.Start),
                  static_cast<unsigned long long>(line.End));
    text += row + line.Name + "\n";
  }
  return text;
}

}  // namespace nvramctl
