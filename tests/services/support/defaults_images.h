// Defaults images described variable by variable, for the tests of the
// defaults image update check: a list of variables laid down in order by the
// image builder into an image of a given size.
#pragma once

#include <string>
#include <vector>

#include "tests/support/image_builder.h"
#include "uefi/efi_guid.h"
#include "uefi/guids.h"

namespace nvtest {

inline constexpr EFI_GUID kDefaultsImageGuid = MakeGuid("4599D26F-1A11-49B8-B91F-858745CFF824");
inline constexpr EFI_GUID kImageOwnGuid = MakeGuid("6F1B4F52-2A0C-4F0E-9B7A-3C5D8E9F0A11");

struct DefaultVariable {
  std::u16string Name;
  std::uint8_t GuidIndex;  // 0: kImageOwnGuid, 1: EFI_GLOBAL_VARIABLE
  std::uint8_t Flags;      // record flags (kValid is added)
  Bytes Value;
};

struct DefaultsImage {
  std::vector<DefaultVariable> Variables;
  std::size_t Size = 0x200;

  DefaultVariable& Named(const std::u16string& name) {
    for (DefaultVariable& v : Variables) {
      if (v.Name == name) return v;
    }
    return Variables.front();
  }
  Bytes Build() const {
    StoreImageBuilder image(Size);
    if (Size < 32) return image.Image();  // no room for the GUID table
    image.Guid(0, kImageOwnGuid);
    image.Guid(1, EFI_GLOBAL_VARIABLE);
    for (const DefaultVariable& v : Variables) {
      image.HeadRecord(static_cast<std::uint8_t>(kValid | v.Flags), v.GuidIndex, v.Name, v.Value);
    }
    return image.Image();
  }
};

// What the tests start from: an ordinary variable, a boot-service-only one, a
// 3-byte PlatformLang and one the tests put on the lock list.
inline DefaultsImage TypicalDefaultsImage() {
  return DefaultsImage{.Variables = {
                           {u"Dflt", 0, kRuntime | kAsciiName, Filler(10, 30)},
                           {u"Plain", 0, kAsciiName, Filler(4, 50)},
                           {u"PlatformLang", 1, kRuntime | kAsciiName, Bytes{'e', 'n', 'g'}},
                           {u"Locked", 0, kAsciiName, Filler(6, 70)},
                       }};
}

}  // namespace nvtest
