// Fuzz target: the PE32+ loader over any bytes as a driver image file, in a
// heap block of exactly their size. An accepted image is mapped into emulated
// SMRAM (and unmapped), never run.
//
// Checked for every accepted image: the layout is SizeOfImage bytes in whole
// pages and starts with the file's headers; the sections lie in address order
// after the headers, apart, inside the layout, none writable and executable;
// the entry point is in an executable section; each fix-up lies inside one
// section, apart from the others, and holds an address of the image as linked;
// an image that cannot move has none. Mapped: the pages lie in SMRAM, at the
// link base for an image that cannot move, hold the layout with each fix-up
// shifted by the distance from the link base, and go back to SMRAM on unmapping.
// A mapping may be refused only for want of room.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "host/pe/mapped_image.h"
#include "host/pe/pe_image.h"
#include "host/smm/port_bus.h"
#include "host/smm/smram_allocator.h"

namespace {

using host::pe::PeImage;
using host::pe::PeSection;

constexpr UINTN kSmramSize = UINTN{16} << 20;

bool InsideOneSection(const PeImage& image, std::uint64_t start, std::uint64_t size) {
  return std::any_of(image.Sections.begin(), image.Sections.end(), [&](const PeSection& s) {
    return start >= s.VirtualAddress && start + size <= std::uint64_t{s.VirtualAddress} + s.MemorySize;
  });
}

std::uint64_t Word(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

void CheckLayout(const PeImage& image, std::span<const std::uint8_t> file) {
  const std::vector<std::uint8_t>& layout = image.Layout;
  FUZZ_CHECK(!layout.empty() && layout.size() % EFI_PAGE_SIZE == 0);
  FUZZ_CHECK(image.HeadersSize <= layout.size() && image.HeadersSize <= file.size());
  FUZZ_CHECK(std::equal(file.begin(), file.begin() + image.HeadersSize, layout.begin()));
  FUZZ_CHECK(!image.Sections.empty());
  std::uint64_t next = image.HeadersSize;
  for (const PeSection& section : image.Sections) {
    FUZZ_CHECK(section.VirtualAddress % EFI_PAGE_SIZE == 0 && section.VirtualAddress >= next);
    next = std::uint64_t{section.VirtualAddress} + section.MemorySize;
    FUZZ_CHECK(next <= layout.size());
    FUZZ_CHECK(!(section.Execute && section.Write));
  }
  FUZZ_CHECK(std::any_of(image.Sections.begin(), image.Sections.end(), [&](const PeSection& s) {
    return s.Execute && image.EntryPoint >= s.VirtualAddress && image.EntryPoint - s.VirtualAddress < s.MemorySize;
  }));
}

void CheckFixups(const PeImage& image) {
  FUZZ_CHECK(image.Movable || image.Fixups.empty());
  std::vector<std::uint32_t> sites = image.Fixups;
  std::sort(sites.begin(), sites.end());
  for (std::size_t i = 0; i < sites.size(); ++i) {
    FUZZ_CHECK(InsideOneSection(image, sites[i], sizeof(std::uint64_t)));
    FUZZ_CHECK(i == 0 || sites[i] - sites[i - 1] >= sizeof(std::uint64_t));
    const std::uint64_t value = Word(image.Layout.data() + sites[i]);
    FUZZ_CHECK(value >= image.LinkBase && value - image.LinkBase <= image.Layout.size());
  }
}

// The mapped bytes: the layout, each fix-up shifted (the fix-ups lie apart).
void CheckMapping(const PeImage& image, const host::pe::MappedImage& mapped, const host::SmramAllocator& smram) {
  FUZZ_CHECK(mapped.Base() % EFI_PAGE_SIZE == 0 && smram.Contains(mapped.Base(), mapped.Size()));
  FUZZ_CHECK(mapped.Size() == image.Layout.size());
  FUZZ_CHECK(image.Movable || mapped.Base() == image.LinkBase);
  FUZZ_CHECK(mapped.EntryPoint() == mapped.Base() + image.EntryPoint);
  const auto* memory = reinterpret_cast<const std::uint8_t*>(mapped.Base());
  std::vector<bool> fixed(image.Layout.size(), false);
  const std::uint64_t delta = mapped.Base() - image.LinkBase;
  for (std::uint32_t site : image.Fixups) {
    FUZZ_CHECK(Word(memory + site) == Word(image.Layout.data() + site) + delta);
    std::fill(fixed.begin() + site, fixed.begin() + site + sizeof(std::uint64_t), true);
  }
  for (std::size_t i = 0; i < image.Layout.size(); ++i) {
    FUZZ_CHECK(fixed[i] || memory[i] == image.Layout[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static host::SmramAllocator smram(kSmramSize);
  static host::PortBus ports;
  const std::vector<std::uint8_t> file(data, data + size);
  std::optional<PeImage> image;
  try {
    image = host::pe::ParsePeImage(file);
  } catch (const host::pe::PeImageError&) {
    return 0;
  }
  CheckLayout(*image, file);
  CheckFixups(*image);
  try {
    const host::pe::MappedImage mapped(*image, smram, ports);
    CheckMapping(*image, mapped, smram);
  } catch (const host::pe::PeImageError&) {
    // No room: an image larger than SMRAM, or one that cannot move whose
    // link base is not free SMRAM.
    FUZZ_CHECK(image->Layout.size() > kSmramSize || !image->Movable);
  }
  FUZZ_CHECK(smram.LiveAllocationCount() == 0);
  return 0;
}
