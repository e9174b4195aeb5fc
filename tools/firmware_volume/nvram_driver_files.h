// The FFS files of the variable service's firmware volume: the two SMM
// drivers and the build-time defaults (docs/firmware-volume.md).
#pragma once

#include <span>
#include <vector>

#include "ffs_volume_builder.h"
#include "uefi/efi_guid.h"

namespace firmware_volume {

// File names of the two drivers, this system's own.
inline constexpr EFI_GUID VariableSmmFileGuid = MakeGuid("2997D4FB-D893-4512-96A9-5D8A84345110");
inline constexpr EFI_GUID SetupLayoutSmmFileGuid = MakeGuid("634B6365-13FC-4522-A560-14EF4B64C125");

// The MM dependency expression of each driver.
Bytes VariableSmmDependencies();
Bytes SetupLayoutSmmDependencies();

// In volume order: variable_smm and setup_layout_smm as MM driver files (their
// dependency expression, the PE32 image, the user-interface name), then the
// defaults file: DefaultsFileGuid, a freeform file whose one raw section is
// `defaults`, which the variable driver reads through ReadSection.
std::vector<FfsFile> NvramDriverFiles(std::span<const std::uint8_t> variableSmm,
                                      std::span<const std::uint8_t> setupLayoutSmm,
                                      std::span<const std::uint8_t> defaults);

}  // namespace firmware_volume
