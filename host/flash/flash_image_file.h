// Flash contents kept in a file: the raw bytes of the part, from its base.
// Failures throw std::runtime_error naming the file.
#pragma once

#include <filesystem>

#include "host/flash/nor_flash.h"

namespace host {

// A part as large as the file, which must be a non-zero multiple of 4 KiB.
NorFlash LoadFlashFromFile(const std::filesystem::path& path, UINT64 base = kDefaultFlashBase);

// Replaces the contents of `flash`; the file must be exactly as large.
void LoadFlashContents(NorFlash& flash, const std::filesystem::path& path);

void SaveFlashContents(const NorFlash& flash, const std::filesystem::path& path);

}  // namespace host
