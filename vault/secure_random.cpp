#include "vault/secure_random.h"

#include <openssl/rand.h>

#include <climits>

#include "vault/errors.h"

namespace vault {

void secure_random_bytes(std::span<std::uint8_t> out) {
    if (out.size() > INT_MAX || RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
        throw VaultError("the secure random source failed");
    }
}

std::size_t secure_random_below(std::size_t bound) {
    if (bound == 0 || bound > 256) {
        throw VaultError("random bound out of range");
    }
    // Accept only bytes below the largest multiple of bound; the rest would favour small values.
    const std::size_t limit = 256 - 256 % bound;
    for (;;) {
        std::uint8_t byte = 0;
        secure_random_bytes({&byte, 1});
        if (byte < limit) {
            return byte % bound;
        }
    }
}

}  // namespace vault
