// Whole files read in, each checked against what the tool reads it as before
// any of it is taken in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nvramctl {

// What a file is read as. Each kind has its name in the messages, whether an
// empty file will do, and the most bytes such a file can hold.
enum class InputFile {
  FlashFile,    // --flash
  Image,        // IMAGE of dump, list and get
  WholeImage,   // IMAGE of regions: a whole flash part
  DriverImage,  // --driver-image
  NewImage,     // NEW_IMAGE of carry-over
  Value,        // --file of set and append
  Certificate,  // --x509 of siglist, --cert of sign
  Key,          // --key of sign
  SignedData,   // --in of sign
};

// The bytes of the file at `path`, read as `use`. Throws ToolError
// (kExitFailure), one sentence naming the file and the reason, when the file
// cannot be opened or read, is a directory, is not a regular file where `use`
// takes only one (the flash file, which is saved back), is a FIFO that nothing
// writes to, is empty where `use` needs data, or holds more than `use` can be.
// A regular file's size is checked before it is read; a device or FIFO is
// read no further than one byte past the most, so one without end is refused.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path, InputFile use);

}  // namespace nvramctl
