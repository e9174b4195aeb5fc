#include "nvram_driver_files.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "platform/comm_buffer_check.h"
#include "platform/flash_service.h"
#include "store/nvram_guids.h"
#include "uefi/dependency_expression.h"
#include "uefi/firmware_file_sections.h"
#include "uefi/firmware_volume.h"

namespace firmware_volume {

namespace {

// PUSH of each protocol, AND of them all, END.
Bytes AllOf(std::initializer_list<EFI_GUID> protocols) {
  Bytes program;
  for (const EFI_GUID& protocol : protocols) {
    program.push_back(EFI_DEP_PUSH);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&protocol);
    program.insert(program.end(), raw, raw + sizeof protocol);
  }
  for (std::size_t i = 1; i < protocols.size(); ++i) program.push_back(EFI_DEP_AND);
  if (protocols.size() == 0) program.push_back(EFI_DEP_TRUE);
  program.push_back(EFI_DEP_END);
  return program;
}

// The NUL-terminated UCS-2 name of a user-interface section.
Bytes UserInterfaceName(std::string_view name) {
  Bytes bytes;
  for (char c : name) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
  }
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

FfsFile DriverFile(const EFI_GUID& name, Bytes dependencies, std::span<const std::uint8_t> image,
                   std::string_view uiName) {
  return {name,
          EFI_FV_FILETYPE_MM,
          {{EFI_SECTION_MM_DEPEX, std::move(dependencies)},
           {EFI_SECTION_PE32, Bytes(image.begin(), image.end())},
           {EFI_SECTION_USER_INTERFACE, UserInterfaceName(uiName)}}};
}

}  // namespace

// Start-up fails without the flash service; without the buffer check, which
// is located once at start-up, every communication request of the boot would
// be ignored.
Bytes VariableSmmDependencies() { return AllOf({FlashServiceProtocolGuid, CommBufferCheckProtocolGuid}); }

// It needs nothing of the MM protocol database.
Bytes SetupLayoutSmmDependencies() { return AllOf({}); }

std::vector<FfsFile> NvramDriverFiles(std::span<const std::uint8_t> variableSmm,
                                      std::span<const std::uint8_t> setupLayoutSmm,
                                      std::span<const std::uint8_t> defaults) {
  return {
      DriverFile(VariableSmmFileGuid, VariableSmmDependencies(), variableSmm, "variable_smm"),
      DriverFile(SetupLayoutSmmFileGuid, SetupLayoutSmmDependencies(), setupLayoutSmm, "setup_layout_smm"),
      {DefaultsFileGuid, EFI_FV_FILETYPE_FREEFORM, {{EFI_SECTION_RAW, Bytes(defaults.begin(), defaults.end())}}},
  };
}

}  // namespace firmware_volume
