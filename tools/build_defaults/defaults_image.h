// Lays the defaults description down as store images: the nested store of each
// section, and the image of the defaults file that carries both.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "defaults_description.h"

namespace build_defaults {

// Erased bytes between the last record and the GUID table: one record header's
// worth, so that a walk past the last record meets an erased Size and stops.
inline constexpr std::size_t kErasedGap = 10;

// A header-less store image holding `variables` in order: one head record each
// (valid, name one byte a character, GUID as an index into the image's GUID
// table, data exactly the value), kErasedGap erased bytes, then the GUID table
// with the GUIDs in order of first use. Instead a one-line message when a
// record would exceed 0xFFFE bytes or the variables use more than 256 GUIDs.
[[nodiscard]] std::variant<Bytes, std::string> EncodeStore(
    const std::vector<DefaultVariable>& variables);

// The raw-section image of the defaults file: "StdDefaults" and "MfgDefaults"
// under DefaultsVariableGuid (NV+BS), each holding the store of its section.
// A message as EncodeStore gives it, naming the store that failed.
[[nodiscard]] std::variant<Bytes, std::string> BuildDefaultsFileImage(
    const DefaultsDescription& description);

}  // namespace build_defaults
