// SHA-256's block interface is marked deprecated in OpenSSL 3 in favour of EVP, whose per-call
// provider dispatch, context copies and allocations cost more than the two or three blocks a short
// token's tag needs. The same code, and its SHA extensions, run underneath both.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "vault/hmac_sha256.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>

#include "vault/errors.h"

namespace vault {

struct HmacSha256::Pads {
    SHA256_CTX inner{};  // after the key's inner pad block
    SHA256_CTX outer{};  // after the key's outer pad block
    ~Pads() {
        OPENSSL_cleanse(&inner, sizeof inner);
        OPENSSL_cleanse(&outer, sizeof outer);
    }
};

namespace {

constexpr std::size_t kBlock = 64;

void check(int ok) {
    if (ok != 1) {
        throw VaultError("OpenSSL failed: SHA-256");
    }
}

}  // namespace

HmacSha256::HmacSha256(std::span<const std::uint8_t> key) : pads_(std::make_unique<Pads>()) {
    if (key.size() > kBlock) {
        throw VaultError("HMAC key longer than one block");
    }
    std::array<std::uint8_t, kBlock> pad{};
    for (std::size_t i = 0; i < kBlock; ++i) {
        pad[i] = static_cast<std::uint8_t>((i < key.size() ? key[i] : 0) ^ 0x36);
    }
    check(SHA256_Init(&pads_->inner));
    check(SHA256_Update(&pads_->inner, pad.data(), pad.size()));
    for (auto& b : pad) {
        b ^= 0x36 ^ 0x5c;
    }
    check(SHA256_Init(&pads_->outer));
    check(SHA256_Update(&pads_->outer, pad.data(), pad.size()));
    OPENSSL_cleanse(pad.data(), pad.size());
}

HmacSha256::~HmacSha256() = default;

void HmacSha256::tag(std::span<const std::uint8_t> data, std::uint8_t* out) const {
    SHA256_CTX ctx = pads_->inner;
    std::array<std::uint8_t, kTagSize> inner_hash{};
    check(SHA256_Update(&ctx, data.data(), data.size()));
    check(SHA256_Final(inner_hash.data(), &ctx));
    ctx = pads_->outer;
    check(SHA256_Update(&ctx, inner_hash.data(), inner_hash.size()));
    check(SHA256_Final(out, &ctx));
    OPENSSL_cleanse(&ctx, sizeof ctx);
}

}  // namespace vault
