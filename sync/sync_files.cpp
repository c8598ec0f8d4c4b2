/*
 * Computes SHA-256 through OpenSSL's EVP calls and writes bytes as hexadecimal. A failure while
 * setting up or adding bytes is remembered in the shared state, turns later additions into no-ops,
 * and surfaces as a SyncError when the digest is asked for.
 */
#include "sync/sync_files.h"

#include <openssl/evp.h>

#include <memory>

#include "sync/sync_error.h"

namespace folder_sync {

struct Sha256::State {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
    bool ok = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->ok = state_->ctx && EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) {
    state_->ok = state_->ok && EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size()) == 1;
}

std::string Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!state_->ok || EVP_DigestFinal_ex(state_->ctx.get(), digest, &size) != 1) {
        throw SyncError("OpenSSL failed: SHA-256");
    }
    return to_hex(std::span(digest, size));
}

// Nothing separates the parts, so "ab", "c" and "a", "bc" hash alike; a caller that must tell them
// apart passes a separator as a part.
std::string sha256_hex(std::initializer_list<std::string_view> parts) {
    Sha256 sha;
    for (const std::string_view part : parts) {
        sha.add(part);
    }
    return sha.hex();
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        // High half first, with leading zeros kept: 0x0f gives "0f".
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

}  // namespace folder_sync
