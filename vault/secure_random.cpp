#include "vault/secure_random.h"

#include <openssl/rand.h>

#include <array>
#include <climits>

#include "vault/errors.h"

namespace vault {

void secure_random_bytes(std::span<std::uint8_t> out) {
    if (out.size() > INT_MAX || RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
        throw VaultError("the secure random source failed");
    }
}

std::size_t secure_random_below(std::size_t bound) {
    if (bound == 0 || bound > kRandomBoundLimit) {
        throw VaultError("random bound out of range");
    }
    // The fewest bytes that cover bound, read as one number below 256^n. Only numbers below the
    // largest multiple of bound are accepted; the rest would favour small values.
    std::size_t bytes = 1;
    std::uint64_t range = 256;
    while (range < bound) {
        ++bytes;
        range *= 256;
    }
    const std::uint64_t limit = range - range % bound;
    for (;;) {
        std::array<std::uint8_t, 4> drawn{};
        secure_random_bytes({drawn.data(), bytes});
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            value = value * 256 + drawn[i];
        }
        if (value < limit) {
            return static_cast<std::size_t>(value % bound);
        }
    }
}

}  // namespace vault
