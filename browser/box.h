#pragma once

// The extension's encryption: NaCl's crypto_box (X25519, XSalsa20, Poly1305) as libsodium does it,
// with 24-byte nonces, and Base64 with padding as the extension writes it. Keys, nonces and messages
// are byte strings.

#include <optional>
#include <string>
#include <string_view>

namespace browser {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 24;

// A key pair of the box; the secret half is wiped when the pair goes.
class BoxKeys {
public:
    BoxKeys();  // a new random pair
    ~BoxKeys();
    BoxKeys(const BoxKeys&) = delete;
    BoxKeys& operator=(const BoxKeys&) = delete;

    const std::string& public_key() const { return public_; }

    // `plain` sealed for `peer` under `nonce` (both of the right size, else it throws).
    std::string seal(std::string_view plain, std::string_view nonce, std::string_view peer) const;
    // What `peer` sealed for these keys; nothing unless it opens.
    std::optional<std::string> open(std::string_view sealed, std::string_view nonce,
                                    std::string_view peer) const;

private:
    std::string public_;
    std::string secret_;
};

// The nonce plus one, as a little-endian number with carry (libsodium's sodium_increment): the nonce
// of an answer to a request under `nonce`.
std::string incremented(std::string_view nonce);

std::string random_bytes(std::size_t size);

std::string to_base64(std::string_view bytes);
// Nothing unless the text is padded standard Base64.
std::optional<std::string> from_base64(std::string_view text);

// libsodium ready for use; false (and it must not be used) when it cannot start.
bool sodium_ready();

}  // namespace browser
