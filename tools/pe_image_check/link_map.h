// The linker's map of an image (lld-link /map): where each public symbol lies.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pe_image_check {

// The address (image base included) of public symbol `symbol` in map text
// `map`, from its "Rva+Base" column; nullopt when the map does not list the
// symbol under exactly that name.
[[nodiscard]] std::optional<std::uint64_t> LinkMapSymbolAddress(std::string_view map,
                                                                std::string_view symbol);

}  // namespace pe_image_check
