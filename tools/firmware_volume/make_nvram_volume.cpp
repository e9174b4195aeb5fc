// Builds the firmware volume of the variable service:
//   make_nvram_volume VARIABLE_SMM_EFI SETUP_LAYOUT_SMM_EFI DEFAULTS_IMAGE OUT
// from the two driver images and the raw-section image of the build-time
// defaults. A file that cannot be read or written, or contents the volume
// cannot hold, end in a message on stderr and exit status 1; wrong arguments
// in 2.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "nvram_driver_files.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// The erase block of the flash parts the volume is merged into.
constexpr std::uint32_t kBlockSize = 4096;

bool ReadFile(const char* path, firmware_volume::Bytes* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_nvram_volume VARIABLE_SMM_EFI SETUP_LAYOUT_SMM_EFI DEFAULTS_IMAGE OUT\n");
    return kExitUsage;
  }
  firmware_volume::Bytes inputs[3];
  for (int i = 0; i < 3; ++i) {
    if (!ReadFile(argv[1 + i], &inputs[i])) {
      std::fprintf(stderr, "make_nvram_volume: cannot read %s\n", argv[1 + i]);
      return kExitFailure;
    }
  }
  const auto volume = firmware_volume::BuildFfsVolume(
      firmware_volume::NvramDriverFiles(inputs[0], inputs[1], inputs[2]), kBlockSize);
  if (const auto* message = std::get_if<std::string>(&volume)) {
    std::fprintf(stderr, "make_nvram_volume: %s\n", message->c_str());
    return kExitFailure;
  }
  const firmware_volume::Bytes& bytes = std::get<firmware_volume::Bytes>(volume);
  std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_nvram_volume: cannot write %s\n", argv[4]);
    return kExitFailure;
  }
  return 0;
}
