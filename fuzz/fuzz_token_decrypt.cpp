// Fuzzes Fernet token decryption under a fixed key. Two things happen for every input:
//
//  1. The input is decrypted as a token. The only acceptable failure is vault::InvalidToken; any
//     other exception, or a crash, is a fault. When a token does open, encrypting its plaintext again
//     with the token's own time and IV must give back the very same token bytes, and the same token
//     with one bit flipped must not open.
//  2. The input is encrypted as a plaintext. The token must have the size the format gives, decrypt
//     back to the input (also with line breaks inserted, which the lenient reader skips), and must not
//     open under another key or when cut short.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/fuzz_common.h"
#include "vault/base64.h"
#include "vault/errors.h"

namespace {

constexpr std::size_t kHeader = 1 + 8 + 16;  // version, big-endian time, IV
constexpr std::size_t kTag = 32;

// Any other key: 32 bytes that differ from the fixed key.
const vault::TokenCipher& other_cipher() {
    static const vault::TokenCipher c("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
    return c;
}

// Whether decrypting `token` fails the way a bad token must: InvalidToken and nothing else.
bool rejected(const vault::TokenCipher& c, std::string_view token) {
    try {
        c.decrypt(token);
        return false;
    } catch (const vault::InvalidToken&) {
        return true;
    } catch (...) {
        fuzz::fail_unexpected_exception("decrypt of a token that must not open");
    }
}

void decrypt_input(std::span<const std::uint8_t> input) {
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    vault::Bytes plain;
    try {
        plain = fuzz::cipher().decrypt(text);
    } catch (const vault::InvalidToken&) {
        return;
    } catch (...) {
        fuzz::fail_unexpected_exception("decrypt");
    }

    // It opened, so it is a well-formed token: re-create it from its parts.
    const std::optional<vault::Bytes> raw = vault::base64_url_decode(text);
    fuzz::require(raw && raw->size() >= kHeader + 16 + kTag && (*raw)[0] == 0x80,
                  "a token opened that does not have a token's layout");
    std::uint64_t time = 0;
    for (std::size_t i = 1; i <= 8; ++i) {
        time = (time << 8) | (*raw)[i];
    }
    std::array<std::uint8_t, vault::TokenCipher::kIvSize> iv{};
    std::copy(raw->begin() + 9, raw->begin() + 25, iv.begin());
    std::string again;
    try {
        again = fuzz::cipher().encrypt_at(plain, time, iv);
    } catch (...) {
        fuzz::fail_unexpected_exception("encrypt_at of a decrypted plaintext");
    }
    fuzz::require(vault::base64_url_decode(again) == raw, "re-encrypting the plaintext gave another token");
    fuzz::require(fuzz::cipher().decrypt(input) == plain, "the byte-span overload decrypted differently");

    // Flip one bit, chosen by the input, and the token must no longer open.
    vault::Bytes altered = *raw;
    const std::size_t bit = (input.size() * 7 + input[0]) % (altered.size() * 8);
    altered[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    fuzz::require(rejected(fuzz::cipher(), vault::base64_url_encode(altered)),
                  "a token with a bit flipped opened");
}

void round_trip(std::span<const std::uint8_t> input) {
    std::string token;
    try {
        token = fuzz::cipher().encrypt(input);
    } catch (...) {
        fuzz::fail_unexpected_exception("encrypt");
    }
    const std::size_t raw_size = kHeader + (input.size() / 16 + 1) * 16 + kTag;
    fuzz::require(token.size() == (raw_size + 2) / 3 * 4, "token has the wrong length");

    vault::Bytes plain;
    try {
        plain = fuzz::cipher().decrypt(token);
    } catch (...) {
        fuzz::fail_unexpected_exception("decrypt of a fresh token");
    }
    fuzz::require(plain.size() == input.size() && std::equal(plain.begin(), plain.end(), input.begin()),
                  "a fresh token did not decrypt to its plaintext");

    // The reader skips line breaks, so the token wrapped at 76 columns opens to the same plaintext.
    std::string wrapped;
    for (std::size_t i = 0; i < token.size(); i += 76) {
        wrapped += token.substr(i, 76);
        wrapped += "\r\n";
    }
    try {
        fuzz::require(fuzz::cipher().decrypt(wrapped) == plain, "a wrapped token decrypted differently");
    } catch (...) {
        fuzz::fail_unexpected_exception("decrypt of a wrapped token");
    }

    fuzz::require(rejected(other_cipher(), token), "a token opened under another key");
    // Without its last group of four digits the token is shorter by at most three bytes: the tag no
    // longer lines up and it must not open.
    fuzz::require(rejected(fuzz::cipher(), std::string_view(token).substr(0, token.size() - 4)),
                  "a truncated token opened");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    if (size > 0) {
        decrypt_input(input);
    }
    round_trip(input);
    return 0;
}
