#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "vault/bytes.h"

namespace vault {

// Fernet tokens (version 0x80) under one vault key: AES-128-CBC with PKCS #7 padding, then
// HMAC-SHA256 over version, timestamp, IV and ciphertext, all in URL-safe Base64. Tokens carry a
// timestamp but no time-to-live is applied: a token of any age opens.
//
// The keyed OpenSSL state is set up once and reused, so each token costs one MAC and one cipher
// pass. Key bytes are wiped when the cipher goes.
class TokenCipher {
public:
    static constexpr std::size_t kIvSize = 16;

    // From the 44-character text form of a vault key (lenient Base64, see base64_url_decode).
    // Throws VaultError unless it decodes to exactly 32 bytes.
    explicit TokenCipher(std::string_view key_text);
    ~TokenCipher();
    TokenCipher(TokenCipher&&) noexcept;
    TokenCipher& operator=(TokenCipher&&) noexcept;
    TokenCipher(const TokenCipher&) = delete;
    TokenCipher& operator=(const TokenCipher&) = delete;

    // A fresh token for `plaintext`: the current time and a new random IV.
    std::string encrypt(std::span<const std::uint8_t> plaintext) const;
    // The same with a given time and IV; for reproducing published vectors.
    std::string encrypt_at(std::span<const std::uint8_t> plaintext, std::uint64_t unix_time,
                           std::span<const std::uint8_t, kIvSize> iv) const;

    // The plaintext inside `token`. Throws InvalidToken for anything that is not a valid token under
    // this key, and then yields no plaintext at all.
    Bytes decrypt(std::string_view token) const;
    Bytes decrypt(std::span<const std::uint8_t> token) const { return decrypt(to_view(token)); }

    // A second cipher under the same key with its own OpenSSL state, for another thread: one
    // cipher must never be used by two threads at once.
    TokenCipher twin() const;

    // A new random vault key in its 44-character text form.
    static std::string generate_key_text();

private:
    TokenCipher();
    static std::string_view to_view(std::span<const std::uint8_t> b) {
        return {reinterpret_cast<const char*>(b.data()), b.size()};
    }
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vault
