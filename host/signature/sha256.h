// SHA-256 with OpenSSL, over one run of bytes or over several in order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace host {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The digest of the concatenation of `parts`; nullopt only when the library fails.
std::optional<Sha256Digest> Sha256Of(std::span<const std::span<const std::uint8_t>> parts);
std::optional<Sha256Digest> Sha256Of(std::span<const std::uint8_t> bytes);

}  // namespace host
