// How a fuzz input becomes the driver's store set.
//
// Byte 0 selects the configuration, byte 1 splits the rest between the main
// store and the second store; every byte after them is store image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace nvfuzz {

inline constexpr std::size_t kInputHeaderSize = 2;

// Bits of byte 0.
inline constexpr std::uint8_t kModeVolume = 0x01;          // main image is a firmware volume
inline constexpr std::uint8_t kModeReadOnlyMain = 0x02;    // main store flags 0x07, not 0x01
inline constexpr std::uint8_t kModeSecondStore = 0x04;     // a bare volatile store follows it
inline constexpr std::uint8_t kModeAtRuntime = 0x08;       // the runtime phase has begun
inline constexpr std::uint8_t kModeNoRuntimeCheck = 0x10;  // RuntimeAccessCheck switched off
inline constexpr std::uint8_t kModeStdAfterMain = 0x20;    // "StdDefaults" listed after main
inline constexpr std::uint8_t kModeStdFirst = 0x40;        // "StdDefaults" listed before main
inline constexpr std::uint8_t kModeMfgFirst = 0x80;        // "MfgDefaults" listed first

// An exactly sized heap copy, so that AddressSanitizer reports any read past it.
class HeapImage {
 public:
  void Assign(const std::uint8_t* bytes, std::size_t size);
  std::uint8_t* Data() const { return bytes_.get(); }
  std::size_t Size() const { return size_; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

// Owns every image the installed store set points into.
struct InstalledImages {
  HeapImage Main;
  HeapImage Second;
  HeapImage StdDefaults;
  HeapImage MfgDefaults;
};

// Resets gStateBlock and gDriverFlags and installs the stores the input
// describes, opened as the driver's start-up opens them. False when the input
// is shorter than its two configuration bytes.
bool InstallInput(const std::uint8_t* data, std::size_t size, InstalledImages& images);

}  // namespace nvfuzz
