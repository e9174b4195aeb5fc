// `dump` of a firmware-file-system volume, as text and as JSON.
#pragma once

#include <ostream>

#include "firmware_files_facts.h"
#include "json_output.h"

namespace nvramctl {

void PrintFirmwareVolumeText(std::ostream& out, const FirmwareVolumeFacts& facts);
Json FirmwareVolumeJson(const FirmwareVolumeFacts& facts);

}  // namespace nvramctl
