// libFuzzer target: the input bytes are a store image (see store_image_input.h)
// that every reader of the driver is run over.
#include <cstddef>
#include <cstdint>

#include "fuzz/store_image_input.h"
#include "fuzz/store_image_readers.h"
#include "store/state_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nvfuzz::InstalledImages images;
  if (!nvfuzz::InstallInput(data, size, images)) return 0;
  for (UINT32 i = 0; i < gStateBlock.StoreCount; ++i) nvfuzz::WalkStore(gStateBlock.StoreList[i]);
  nvfuzz::LookUpKnownNames();
  const std::vector<nvfuzz::VariableName> names = nvfuzz::WalkAllNames();
  nvfuzz::WalkAllNamesGrowingBuffer();
  nvfuzz::ReadEveryName(names);
  nvfuzz::EnumerationErrors();
  nvfuzz::ResumeFromOtherStore(names);
  gStateBlock = {};  // nothing may point into the images once they are freed
  return 0;
}
