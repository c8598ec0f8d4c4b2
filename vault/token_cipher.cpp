#include "vault/token_cipher.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <chrono>
#include <climits>

#include "vault/base64.h"
#include "vault/errors.h"
#include "vault/secure_random.h"

namespace vault {
namespace {

constexpr std::uint8_t kVersion = 0x80;
constexpr std::size_t kHeaderSize = 1 + 8 + TokenCipher::kIvSize;  // version, timestamp, IV
constexpr std::size_t kTagSize = 32;
constexpr std::size_t kBlock = 16;
constexpr std::size_t kMinTokenSize = kHeaderSize + kBlock + kTagSize;  // 57: one padded block

struct MacCtxFree {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using MacCtx = std::unique_ptr<EVP_MAC_CTX, MacCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

[[noreturn]] void crypto_failure(const char* what) { throw VaultError(std::string("OpenSSL failed: ") + what); }

}  // namespace

struct TokenCipher::State {
    std::array<std::uint8_t, 16> signing_key{};
    std::array<std::uint8_t, 16> encryption_key{};
    MacCtx keyed_mac;       // HMAC-SHA256 already keyed with signing_key; duplicated for each use
    CipherCtx cipher;       // reused for every token; re-initialised with key and IV each time
    const EVP_CIPHER* aes;  // fetched once

    ~State() {
        OPENSSL_cleanse(signing_key.data(), signing_key.size());
        OPENSSL_cleanse(encryption_key.data(), encryption_key.size());
    }

    void mac(std::span<const std::uint8_t> data, std::uint8_t* tag) const {
        MacCtx ctx(EVP_MAC_CTX_dup(keyed_mac.get()));
        std::size_t len = 0;
        if (!ctx || EVP_MAC_update(ctx.get(), data.data(), data.size()) != 1 ||
            EVP_MAC_final(ctx.get(), tag, &len, kTagSize) != 1 || len != kTagSize) {
            crypto_failure("HMAC-SHA256");
        }
    }
};

TokenCipher::TokenCipher(std::string_view key_text) : state_(std::make_unique<State>()) {
    auto key = base64_url_decode(key_text);
    if (!key || key->size() != 32) {
        if (key) OPENSSL_cleanse(key->data(), key->size());
        throw VaultError("the vault key is not valid: it must be 32 bytes in URL-safe Base64");
    }
    std::copy(key->begin(), key->begin() + 16, state_->signing_key.begin());
    std::copy(key->begin() + 16, key->end(), state_->encryption_key.begin());
    OPENSSL_cleanse(key->data(), key->size());

    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!hmac) crypto_failure("HMAC fetch");
    state_->keyed_mac.reset(EVP_MAC_CTX_new(hmac));
    EVP_MAC_free(hmac);
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (!state_->keyed_mac ||
        EVP_MAC_init(state_->keyed_mac.get(), state_->signing_key.data(), state_->signing_key.size(),
                     params) != 1) {
        crypto_failure("HMAC init");
    }
    state_->aes = EVP_aes_128_cbc();
    state_->cipher.reset(EVP_CIPHER_CTX_new());
    if (!state_->cipher) crypto_failure("cipher context");
}

TokenCipher::~TokenCipher() = default;
TokenCipher::TokenCipher(TokenCipher&&) noexcept = default;
TokenCipher& TokenCipher::operator=(TokenCipher&&) noexcept = default;

std::string TokenCipher::generate_key_text() {
    std::array<std::uint8_t, 32> key{};
    secure_random_bytes(key);
    std::string text = base64_url_encode(key);
    OPENSSL_cleanse(key.data(), key.size());
    return text;
}

std::string TokenCipher::encrypt(std::span<const std::uint8_t> plaintext) const {
    std::array<std::uint8_t, kIvSize> iv{};
    secure_random_bytes(iv);
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return encrypt_at(plaintext, static_cast<std::uint64_t>(now.count()), iv);
}

std::string TokenCipher::encrypt_at(std::span<const std::uint8_t> plaintext, std::uint64_t unix_time,
                                    std::span<const std::uint8_t, kIvSize> iv) const {
    if (plaintext.size() > INT_MAX - kBlock) {
        throw VaultError("text too long to encrypt");
    }
    const std::size_t ciphertext_size = (plaintext.size() / kBlock + 1) * kBlock;
    Bytes raw(kHeaderSize + ciphertext_size + kTagSize);
    raw[0] = kVersion;
    for (int i = 0; i < 8; ++i) {
        raw[1 + i] = static_cast<std::uint8_t>(unix_time >> (56 - 8 * i));
    }
    std::copy(iv.begin(), iv.end(), raw.begin() + 9);

    EVP_CIPHER_CTX* c = state_->cipher.get();
    int len1 = 0;
    int len2 = 0;
    if (EVP_EncryptInit_ex2(c, state_->aes, state_->encryption_key.data(), iv.data(), nullptr) != 1 ||
        EVP_EncryptUpdate(c, raw.data() + kHeaderSize, &len1, plaintext.data(),
                          static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(c, raw.data() + kHeaderSize + len1, &len2) != 1 ||
        static_cast<std::size_t>(len1 + len2) != ciphertext_size) {
        crypto_failure("AES-128-CBC encrypt");
    }
    const std::size_t signed_size = kHeaderSize + ciphertext_size;
    state_->mac({raw.data(), signed_size}, raw.data() + signed_size);
    return base64_url_encode(raw);
}

Bytes TokenCipher::decrypt(std::string_view token) const {
    auto raw = base64_url_decode(token);
    // Version, then a whole number of cipher blocks (at least one, as the padding always adds one)
    // and the tag: anything shorter cannot be a token and must not reach the offsets below.
    if (!raw || raw->size() < kMinTokenSize || (*raw)[0] != kVersion ||
        (raw->size() - kHeaderSize - kTagSize) % kBlock != 0) {
        throw InvalidToken();
    }
    const std::size_t signed_size = raw->size() - kTagSize;
    std::array<std::uint8_t, kTagSize> expected{};
    state_->mac({raw->data(), signed_size}, expected.data());
    if (CRYPTO_memcmp(expected.data(), raw->data() + signed_size, kTagSize) != 0) {
        throw InvalidToken();
    }
    const std::size_t ciphertext_size = signed_size - kHeaderSize;
    Bytes plain(ciphertext_size);
    EVP_CIPHER_CTX* c = state_->cipher.get();
    int len1 = 0;
    int len2 = 0;
    if (EVP_DecryptInit_ex2(c, state_->aes, state_->encryption_key.data(), raw->data() + 9, nullptr) != 1 ||
        EVP_DecryptUpdate(c, plain.data(), &len1, raw->data() + kHeaderSize,
                          static_cast<int>(ciphertext_size)) != 1) {
        crypto_failure("AES-128-CBC decrypt");
    }
    if (EVP_DecryptFinal_ex(c, plain.data() + len1, &len2) != 1) {
        // Bad PKCS #7 padding under a valid tag: only a forger with the signing key gets here.
        OPENSSL_cleanse(plain.data(), plain.size());
        throw InvalidToken();
    }
    plain.resize(static_cast<std::size_t>(len1 + len2));
    return plain;
}

}  // namespace vault
