/*
 * Wraps libsodium's box, nonce and Base64 calls in functions on byte strings. A message decoded
 * from Base64 is opened with the pair's secret half and the peer's public key, and an answer is
 * sealed with the same two under the incremented nonce. Wrong sizes make sealing throw, while
 * opening returns nothing, so bad input from a peer is an ordinary result there.
 */
#include "browser/box.h"

#include <sodium.h>

#include <stdexcept>

#include "browser/frames.h"

namespace browser {

namespace {

const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* bytes(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

void check_sizes(std::string_view nonce, std::string_view peer) {
    if (nonce.size() != crypto_box_NONCEBYTES || peer.size() != crypto_box_PUBLICKEYBYTES) {
        throw std::invalid_argument("a nonce or key of the wrong size");
    }
}

}  // namespace

static_assert(kKeySize == crypto_box_PUBLICKEYBYTES && kNonceSize == crypto_box_NONCEBYTES);

bool sodium_ready() {
    // sodium_init gives 0 the first time and 1 when it has already run, so repeated calls are fine
    // and a negative result alone means failure.
    return sodium_init() >= 0;
}

BoxKeys::BoxKeys() : public_(crypto_box_PUBLICKEYBYTES, '\0'), secret_(crypto_box_SECRETKEYBYTES, '\0') {
    if (!sodium_ready()) {
        throw std::runtime_error("libsodium cannot start");
    }
    // The call writes straight into both strings, so they must already have their full size.
    crypto_box_keypair(bytes(public_), bytes(secret_));
}

BoxKeys::~BoxKeys() {
    wipe(secret_);
}

std::string BoxKeys::seal(std::string_view plain, std::string_view nonce, std::string_view peer) const {
    check_sizes(nonce, peer);
    std::string sealed(plain.size() + crypto_box_MACBYTES, '\0');
    if (crypto_box_easy(bytes(sealed), bytes(plain), plain.size(), bytes(nonce), bytes(peer),
                        bytes(secret_)) != 0) {
        throw std::runtime_error("crypto_box refused the message");
    }
    return sealed;
}

std::optional<std::string> BoxKeys::open(std::string_view sealed, std::string_view nonce,
                                         std::string_view peer) const {
    // The last test also keeps the subtraction below from wrapping round when the input is shorter
    // than its 16-byte tag.
    if (nonce.size() != crypto_box_NONCEBYTES || peer.size() != crypto_box_PUBLICKEYBYTES ||
        sealed.size() < crypto_box_MACBYTES) {
        return std::nullopt;
    }
    std::string plain(sealed.size() - crypto_box_MACBYTES, '\0');
    if (crypto_box_open_easy(bytes(plain), bytes(sealed), sealed.size(), bytes(nonce), bytes(peer),
                             bytes(secret_)) != 0) {
        return std::nullopt;
    }
    return plain;
}

std::string incremented(std::string_view nonce) {
    std::string next(nonce);
    // The first byte is the lowest: a nonce starting ff 00 becomes 00 01, and one of all ff wraps
    // to zeros.
    sodium_increment(bytes(next), next.size());
    return next;
}

std::string random_bytes(std::size_t size) {
    std::string out(size, '\0');
    randombytes_buf(out.data(), size);
    return out;
}

std::string to_base64(std::string_view data) {
    // The size counts the NUL: 24 bytes need 32 characters, so room is 33.
    const std::size_t room = sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string text(room, '\0');
    sodium_bin2base64(text.data(), room, bytes(data), data.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(room - 1);  // the terminating NUL
    return text;
}

std::optional<std::string> from_base64(std::string_view text) {
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Because `end` is passed, libsodium reports success even when it stops at a foreign
    // character, so the position must be compared with the end of the text.
    if (sodium_base642bin(bytes(out), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

}  // namespace browser
