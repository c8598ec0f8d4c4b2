#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vault {

// Fills `out` from OpenSSL's CSPRNG; throws VaultError when it cannot.
void secure_random_bytes(std::span<std::uint8_t> out);

// A number uniform in [0, bound), from secure_random_bytes by rejection sampling, so that no value is
// more likely than another. bound must be from 1 to kRandomBoundLimit; up to 256 it costs one byte a draw.
inline constexpr std::size_t kRandomBoundLimit = std::size_t{1} << 32;
std::size_t secure_random_below(std::size_t bound);

}  // namespace vault
