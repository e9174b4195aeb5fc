// Writes the example images: make_example_images OUTPUT_DIR.
#include <cstdio>
#include <fstream>
#include <string>

#include "example_images.h"

namespace {

bool Write(const std::string& path, const nvimage::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so a failure that only shows up then, such as a full disk,
  // is still caught by the stream test below.
  out.close();
  if (!out) std::fprintf(stderr, "make_example_images: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_example_images OUTPUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  // The && stops at the first failure, so the defaults image is not attempted once the volume
  // could not be written. The directory must exist already, since ofstream creates none.
  const bool ok = Write(dir + "/nvram_example.bin", nvexample::BuildExampleVolume()) &&
                  Write(dir + "/defaults_example.bin", nvexample::BuildDefaultsImage());
  return ok ? 0 : 1;
}
