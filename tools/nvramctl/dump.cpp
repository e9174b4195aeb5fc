#include "dump.h"

#include "store_facts.h"
#include "volume_facts.h"

namespace nvramctl {

DumpFacts GatherDumpFacts(const host::ImageStoreSet& image, const std::string& path) {
  DumpFacts facts;
  facts.Path = path;
  facts.FileSize = image.Bytes().size();
  facts.StoreOnly = image.Layout() == host::ImageLayout::StoreOnly;
  if (!facts.StoreOnly) facts.Volume = ReadVolumeFacts(image.Bytes(), image.VolumeHeaderSize());
  for (const VariableStore& store : image.Stores())
    facts.Stores.push_back(ReadStoreFacts(image, store));
  return facts;
}

}  // namespace nvramctl
