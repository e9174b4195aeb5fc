// A PE32+ driver image mapped into emulated SMRAM, as the SMM core loads a
// driver: in pages of SMRAM, its base relocations applied for the address it
// got, each section with its own page protection (code read and execute,
// writable data read and write, the headers and the rest read-only), and its
// port I/O routed to the platform's port bus. The mapping starts from the
// file's bytes: nothing of an earlier mapping carries over.
#pragma once

#include <cstdint>
#include <optional>

#include "host/pe/pe_image.h"
#include "host/pe/port_io_trap.h"
#include "host/smm/port_bus.h"
#include "host/smm/smram_allocator.h"
#include "uefi/system_tables.h"

namespace host::pe {

class MappedImage {
 public:
  // `smram` and `ports` must outlive the mapping. An image that is not
  // Movable is placed at its LinkBase.
  //   PeImageError       SMRAM has no room for the image (for one that is not
  //                      Movable, no free room at its LinkBase)
  //   std::system_error  a page protection cannot be set
  MappedImage(const PeImage& image, SmramAllocator& smram, PortBus& ports);
  // Makes the pages writable again and gives them back to SMRAM.
  ~MappedImage();
  MappedImage(const MappedImage&) = delete;
  MappedImage& operator=(const MappedImage&) = delete;

  UINTN Base() const { return base_; }
  UINTN Size() const { return size_; }
  UINTN EntryPoint() const { return base_ + entry_; }

  // Calls the entry point as the dispatcher does, in the Microsoft x64
  // convention; the image's status.
  EFI_STATUS CallEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) const;

 private:
  void Protect(UINTN offset, UINTN size, int protection) const;
  void Unmap() const;

  SmramAllocator& smram_;
  UINTN base_ = 0;
  UINTN size_ = 0;
  std::uint32_t entry_ = 0;
  std::optional<PortIoTrap> trap_;
};

}  // namespace host::pe
