/*
 * Builds a store image in memory and boots an emulated machine from it. BuildFlashBenchStore lays
 * down numbered variables whose sizes, updates and deletions follow from the index alone, and
 * keeps the live names and their byte total beside the image. BootOn writes an image into flash
 * before booting, so the driver starts on those records.
 */
#include "bench/flash_bench_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace nvbench {

const EFI_GUID kFlashBenchGuid = MakeGuid("6F2B1C4D-8E3A-4B5C-9D7E-0A1B2C3D4E5F");

namespace {

constexpr EFI_GUID kFileName = MakeGuid("CEF5B9A3-476D-497F-9FDC-E98143E0422C");

using nvtest::Filler;

// Four hex digits, highest first, so 26 gives Setting001A; names would repeat from index 65536.
std::u16string NameOf(std::size_t i) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string name = u"Setting";
  for (int shift = 12; shift >= 0; shift -= 4) name.push_back(kHex[(i >> shift) & 0xF]);
  return name;
}

}  // namespace

FlashBenchStore BuildFlashBenchStore(double fill) {
  FlashBenchStore store;
  nvtest::StoreImageBuilder builder(kFlashStoreSize, nvtest::kVolumeHeaderSize);
  const nvtest::Bytes volume = nvtest::MakeVolumeImage(kFlashStoreSize, kFileName);
  std::copy_n(volume.begin(), nvtest::kVolumeHeaderSize, builder.Image().begin());
  builder.Guid(0, kFlashBenchGuid);
  const std::size_t limit = static_cast<std::size_t>(fill * static_cast<double>(kFlashStoreSize));
  const std::uint8_t flags = nvtest::kValid | nvtest::kAsciiName | nvtest::kRuntime;
  for (std::size_t i = 0; builder.Cursor() + 600 < limit; ++i) {
    const std::u16string name = NameOf(i);
    const std::size_t size = 16 + (i * 37) % 300;
    const std::size_t head =
        builder.HeadRecord(flags, 0, name, Filler(size, static_cast<std::uint32_t>(i)));
    if (i % 4 == 1) {
      // A superseded value: only the update is kept by a compaction.
      const std::size_t update =
          builder.UpdateRecord(nvtest::kValid, Filler(size, static_cast<std::uint32_t>(i + 7)));
      builder.Link(head, update);
    }
    // Comes after the update step, so index 17 gets both an update and a deletion; deleted names
    // stay out of the live totals.
    if (i % 7 == 3) {
      builder.Delete(head);
      continue;
    }
    store.Live.push_back(name);
    // An update has the same size as the value it replaces, so one size serves both cases; index 0
    // adds 10 + 1 + 11 + 1 + 16 = 39.
    store.LiveRecordBytes += 10 + 1 + name.size() + 1 + size;  // header, index, name, data
  }
  store.Image = builder.Image();
  return store;
}

void BootOn(nvtest::FlashBackedStore& machine, const nvtest::Bytes& image) {
  host::NorFlash& flash = machine.Flash();
  flash.OverwriteFromOutside(machine.PrimaryRegion(), image);
  // A backup address of 0 means there is no second region to erase.
  if (machine.BackupRegion() != 0) {
    flash.OverwriteFromOutside(machine.BackupRegion(), nvtest::Bytes(image.size(), 0xFF));
  }
  const EFI_STATUS status = machine.Boot();
  if (EFI_ERROR(status)) {
    std::fprintf(stderr, "flash bench: the store does not open (0x%llx)\n",
                 static_cast<unsigned long long>(status));
    std::exit(1);
  }
}

std::uint64_t DeviceCalls(const host::FlashCounters& c) {
  return c.ReadCalls + c.WriteCalls + c.EraseCalls + c.EnableWritesCalls + c.DisableWritesCalls;
}

}  // namespace nvbench
