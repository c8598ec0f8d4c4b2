#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vault {

// Fills `out` from OpenSSL's CSPRNG; throws VaultError when it cannot.
void secure_random_bytes(std::span<std::uint8_t> out);

// A number uniform in [0, bound), from secure_random_bytes by rejection sampling, so that no value is
// more likely than another. bound must be from 1 to 256.
std::size_t secure_random_below(std::size_t bound);

}  // namespace vault
