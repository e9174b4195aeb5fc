/*
 * Serves file sections from memory through a firmware volume protocol that drivers call as a C
 * interface. AddSection copies contents in; a driver's call enters at ReadSectionEntry, which
 * recovers the owning object from the protocol pointer and passes the request to ReadSection,
 * which finds the section and copies it out. Sections have to be added before a driver asks for
 * them.
 */
#include "host/smm/firmware_volume.h"

#include <algorithm>
#include <cstring>

#include "host/smm/smm_platform.h"

namespace host {

EmulatedFirmwareVolume::EmulatedFirmwareVolume() : instance_{} {
  instance_.Protocol.ReadSection = &EmulatedFirmwareVolume::ReadSectionEntry;
  // The address is fixed at construction, so the object must not move; its copy operations are
  // deleted for that reason.
  instance_.Owner = this;
}

void EmulatedFirmwareVolume::AddSection(const EFI_GUID& file, EFI_SECTION_TYPE type,
                                        std::span<const std::uint8_t> bytes) {
  auto it = std::find_if(files_.begin(), files_.end(),
                         [&](const File& f) { return GuidEquals(f.Name, file); });
  if (it == files_.end()) it = files_.insert(files_.end(), File{file, {}});
  // The bytes are copied, so the caller's span may go away afterwards. Growing these vectors can
  // invalidate a pointer obtained from FindSection.
  it->Sections.push_back(Section{type, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
}

const EmulatedFirmwareVolume::Section* EmulatedFirmwareVolume::FindSection(const EFI_GUID& file,
                                                                           EFI_SECTION_TYPE type,
                                                                           UINTN instance) const {
  for (const File& f : files_) {
    if (!GuidEquals(f.Name, file)) continue;
    for (const Section& section : f.Sections) {
      if (section.Type != type) continue;
      // `instance` counts down over sections of the wanted type only. With RAW, PE32, RAW stored,
      // asking for RAW instance 1 passes the first RAW, skips PE32 and returns the third section.
      if (instance == 0) return &section;
      --instance;
    }
    return nullptr;
  }
  return nullptr;
}

EFI_STATUS EmulatedFirmwareVolume::ReadSection(const EFI_GUID* file, EFI_SECTION_TYPE type,
                                               UINTN instance, void** buffer, UINTN* bufferSize,
                                               UINT32* authenticationStatus) {
  // Counts failed calls too, including those with null arguments.
  ++readSectionCalls_;
  if (file == nullptr || buffer == nullptr || bufferSize == nullptr ||
      authenticationStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const Section* section = FindSection(*file, type, instance);
  if (section == nullptr) return EFI_NOT_FOUND;
  const UINTN size = section->Bytes.size();

  EFI_STATUS status = EFI_SUCCESS;
  UINTN copied = size;
  // In this case the incoming *bufferSize is ignored; it is only an output.
  if (*buffer == nullptr) {
    // Drivers release the block with the boot services' FreePool, so it comes
    // from the same table they call.
    SmmPlatform* platform = SmmPlatform::Active();
    if (platform == nullptr) return EFI_NOT_READY;
    void* block = nullptr;
    status = platform->BootServices().AllocatePool(EfiBootServicesData, size, &block);
    if (EFI_ERROR(status)) return status;
    *buffer = block;
  } else if (*bufferSize < size) {
    // A 16-byte section read into a 10-byte buffer copies 10 bytes and reports 16. The status is a
    // warning, which EFI_ERROR does not treat as a failure.
    copied = *bufferSize;
    status = EFI_WARN_BUFFER_TOO_SMALL;
  }
  // An empty section's data() may be null, which memcpy does not accept even for zero bytes.
  if (copied != 0) std::memcpy(*buffer, section->Bytes.data(), copied);
  *bufferSize = size;
  *authenticationStatus = 0;
  return status;
}

EFI_STATUS EFIAPI EmulatedFirmwareVolume::ReadSectionEntry(
    const EFI_FIRMWARE_VOLUME2_PROTOCOL* self, const EFI_GUID* file, EFI_SECTION_TYPE type,
    UINTN instance, VOID** buffer, UINTN* bufferSize, UINT32* authenticationStatus) {
  if (self == nullptr) return EFI_INVALID_PARAMETER;
  // The cast works because Protocol is the first member of Instance, so both share an address. A
  // copy of the protocol structure made elsewhere would have no Owner behind it.
  EmulatedFirmwareVolume& volume = *reinterpret_cast<const Instance*>(self)->Owner;
  return volume.ReadSection(file, type, instance, buffer, bufferSize, authenticationStatus);
}

}  // namespace host
