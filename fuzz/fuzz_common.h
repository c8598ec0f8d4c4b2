#pragma once

// Shared pieces of the fuzz targets: the fixed vault key they all use and the way a target reports
// a broken property (print what failed, then abort so libFuzzer records the input as a crash).

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "vault/token_cipher.h"

namespace fuzz {

// The key of the published Fernet "generate" and "verify" vectors, so that the vector token in the
// seed corpus opens under it.
inline constexpr std::string_view kKeyText = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";

// One cipher for the whole run: building it fetches OpenSSL algorithms, which is slow per input.
inline const vault::TokenCipher& cipher() {
    static const vault::TokenCipher c(kKeyText);
    return c;
}

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

inline void require(bool ok, const char* what) {
    if (!ok) {
        fail(what);
    }
}

// For a catch (...) block: name the exception if it is a standard one, then abort.
[[noreturn]] inline void fail_unexpected_exception(const char* where) {
    try {
        throw;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "unexpected exception in %s: %s\n", where, e.what());
    } catch (...) {
        std::fprintf(stderr, "unexpected non-standard exception in %s\n", where);
    }
    std::abort();
}

}  // namespace fuzz
