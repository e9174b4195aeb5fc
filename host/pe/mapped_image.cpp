#include "host/pe/mapped_image.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "host/pe/pe_hex.h"

namespace host::pe {
namespace {

using EntryFunction = EFI_STATUS(EFIAPI*)(EFI_HANDLE, EFI_SYSTEM_TABLE*);

// The mask needs a power-of-two page size: 0x1001 becomes 0x2000, and 0x2000 stays.
UINTN PageAlignUp(UINTN value) { return (value + EFI_PAGE_SIZE - 1) & ~(UINTN{EFI_PAGE_SIZE} - 1); }

int SectionProtection(const PeSection& section) {
  if (section.Execute) return PROT_READ | PROT_EXEC;
  if (section.Write) return PROT_READ | PROT_WRITE;
  return PROT_READ;
}

}  // namespace

MappedImage::MappedImage(const PeImage& image, SmramAllocator& smram, PortBus& ports)
    : smram_(smram), size_(PageAlignUp(image.Layout.size())), entry_(image.EntryPoint) {
  // An image that cannot move goes to its ImageBase or nowhere.
  EFI_PHYSICAL_ADDRESS address = image.Movable ? 0 : image.LinkBase;
  if (smram_.AllocatePages(image.Movable ? AllocateAnyPages : AllocateAddress, EfiRuntimeServicesCode,
                           size_ / EFI_PAGE_SIZE, &address) != EFI_SUCCESS) {
    throw PeImageError(image.Movable ? "SMRAM has no room for the " + Hex(image.Layout.size()) + "-byte image"
                                     : "the image has no base relocations, so it runs only at its ImageBase " +
                                           Hex(image.LinkBase) + ", where SMRAM has no free " +
                                           Hex(image.Layout.size()) + " bytes");
  }
  base_ = static_cast<UINTN>(address);
  auto* memory = reinterpret_cast<std::uint8_t*>(base_);
  std::memcpy(memory, image.Layout.data(), image.Layout.size());
  const std::uint64_t delta = base_ - image.LinkBase;  // modulo 2^64, as the processor adds
  for (std::uint32_t site : image.Fixups) {
    std::uint64_t value = 0;
    std::memcpy(&value, memory + site, sizeof(value));
    value += delta;
    std::memcpy(memory + site, &value, sizeof(value));
  }
  try {
    Protect(0, size_, PROT_READ);
    for (const PeSection& section : image.Sections) {
      Protect(section.VirtualAddress, PageAlignUp(section.MemorySize), SectionProtection(section));
    }
    trap_.emplace(base_, size_, ports);
  } catch (...) {
    Unmap();
    throw;
  }
}

MappedImage::~MappedImage() {
  // The trap covers this address range, so it must go before SMRAM can hand the range out again.
  trap_.reset();
  Unmap();
}

void MappedImage::Unmap() const {
  // SMRAM fills what is freed: the pages must be writable first. Both calls
  // are on the whole range the constructor took, which they cannot refuse.
  (void)mprotect(reinterpret_cast<void*>(base_), size_, PROT_READ | PROT_WRITE);
  (void)smram_.FreePages(base_, size_ / EFI_PAGE_SIZE);
}

void MappedImage::Protect(UINTN offset, UINTN size, int protection) const {
  if (mprotect(reinterpret_cast<void*>(base_ + offset), size, protection) != 0) {
    throw std::system_error(errno, std::generic_category(), "mprotect of the driver image");
  }
}

EFI_STATUS MappedImage::CallEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) const {
  const auto entry = reinterpret_cast<EntryFunction>(EntryPoint());
  return entry(imageHandle, systemTable);
}

}  // namespace host::pe
