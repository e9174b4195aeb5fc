// Writes the seed inputs of fuzz_whole_image_map: small whole images (64 KiB)
// as the image builder lays them down, with and without a flash descriptor,
// the second region adjacent or apart, a third NVRAM volume, one store alone.
//
//   make_whole_image_seeds DIR
#include <fstream>
#include <string>

#include "host/image_builder/whole_image_builder.h"

namespace {

nvimage::WholeImage Small(bool descriptor, bool adjacent) {
  nvimage::WholeImageShape shape = nvimage::ImageShape(0x10000, descriptor, adjacent, 0x1000);
  shape.DriversVolume = nvimage::MakeEmptyVolume(0x1000, nvimage::kFfs2Guid);
  return nvimage::BuildWholeImage(shape);
}

void Write(const std::string& dir, const std::string& name, const nvimage::Bytes& bytes) {
  std::ofstream(dir + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  Write(dir, "descriptor_adjacent", Small(true, true).Image);
  Write(dir, "descriptor_apart", Small(true, false).Image);
  Write(dir, "bios_only", Small(false, true).Image);
  nvimage::WholeImage three = Small(false, true);
  const nvimage::Bytes extra = nvimage::MakeVolumeImage(0x1000, NvramFileGuid);
  nvimage::Place(three.Image, three.DriversOffset + 0x1000, extra);
  Write(dir, "three_nvram_volumes", three.Image);
  nvimage::WholeImage lone = Small(true, true);
  std::fill_n(lone.Image.begin() + static_cast<std::ptrdiff_t>(lone.SecondOffset), 0x1000, 0xFF);
  Write(dir, "one_store", lone.Image);
  return 0;
}
