// An EFI_FIRMWARE_VOLUME2_PROTOCOL over files held in memory: each file a GUID
// with a list of sections (type and contents). Only ReadSection is served; it is
// what drivers use to fetch build-time data such as the defaults file's raw
// section. SmmPlatform::InstallFirmwareVolume puts a volume on a handle of its
// own in the boot-services protocol database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "uefi/firmware_volume2.h"

namespace host {

class EmulatedFirmwareVolume {
 public:
  EmulatedFirmwareVolume();
  EmulatedFirmwareVolume(const EmulatedFirmwareVolume&) = delete;
  EmulatedFirmwareVolume& operator=(const EmulatedFirmwareVolume&) = delete;

  // Appends a section to file `file`, which is created on first use. Sections of
  // one type are numbered in the order they are added: instance 0 first.
  void AddSection(const EFI_GUID& file, EFI_SECTION_TYPE type, std::span<const std::uint8_t> bytes);

  // The interface to install; its ReadSection reads from this object.
  EFI_FIRMWARE_VOLUME2_PROTOCOL* Protocol() { return &instance_.Protocol; }

  // ReadSection: the contents (without section header) of instance `instance` of
  // the sections of `type` in file `file`. A null *buffer gets a block from the
  // active platform's boot-services AllocatePool (EfiBootServicesData), which
  // the caller releases with FreePool. Otherwise *bufferSize is the room in
  // *buffer. On success and on truncation *bufferSize receives the section's
  // full size; *authenticationStatus receives 0.
  //   EFI_WARN_BUFFER_TOO_SMALL  the caller's buffer is smaller than the section:
  //                              the first *bufferSize bytes were copied
  //   EFI_INVALID_PARAMETER      null `file`, `buffer`, `bufferSize` or `authenticationStatus`
  //   EFI_NOT_FOUND              no such file, or no such section instance in it
  //   EFI_NOT_READY              a null *buffer and no platform alive to allocate from
  //   EFI_OUT_OF_RESOURCES       or any other failure of AllocatePool, returned as is
  [[nodiscard]] EFI_STATUS ReadSection(const EFI_GUID* file, EFI_SECTION_TYPE type, UINTN instance,
                                       void** buffer, UINTN* bufferSize,
                                       UINT32* authenticationStatus);

  std::uint64_t ReadSectionCalls() const { return readSectionCalls_; }
  std::size_t FileCount() const { return files_.size(); }

 private:
  struct Section {
    EFI_SECTION_TYPE Type;
    std::vector<std::uint8_t> Bytes;
  };
  struct File {
    EFI_GUID Name;
    std::vector<Section> Sections;
  };
  // The protocol comes first, so that the `This` a caller passes leads back here.
  struct Instance {
    EFI_FIRMWARE_VOLUME2_PROTOCOL Protocol;
    EmulatedFirmwareVolume* Owner;
  };

  static EFI_STATUS EFIAPI ReadSectionEntry(const EFI_FIRMWARE_VOLUME2_PROTOCOL* self,
                                            const EFI_GUID* file, EFI_SECTION_TYPE type,
                                            UINTN instance, VOID** buffer, UINTN* bufferSize,
                                            UINT32* authenticationStatus);
  const Section* FindSection(const EFI_GUID& file, EFI_SECTION_TYPE type, UINTN instance) const;

  Instance instance_;
  std::vector<File> files_;
  std::uint64_t readSectionCalls_ = 0;
};

}  // namespace host
