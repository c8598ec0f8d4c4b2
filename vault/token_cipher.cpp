#include "vault/token_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <chrono>
#include <climits>
#include <optional>

#include "vault/base64.h"
#include "vault/errors.h"
#include "vault/hmac_sha256.h"
#include "vault/secure_random.h"

namespace vault {
namespace {

constexpr std::uint8_t kVersion = 0x80;
constexpr std::size_t kHeaderSize = 1 + 8 + TokenCipher::kIvSize;  // version, timestamp, IV
constexpr std::size_t kTagSize = 32;
constexpr std::size_t kBlock = 16;
constexpr std::size_t kMinTokenSize = kHeaderSize + kBlock + kTagSize;  // 73: header, one padded block, tag
constexpr std::size_t kIvBatch = 64;             // IVs drawn from the random source in one call
constexpr std::size_t kKeptScratch = 64 * 1024;  // a decode buffer this large is not kept for small tokens

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
struct CipherFree {
    void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER, CipherFree>;

[[noreturn]] void crypto_failure(const char* what) {
    throw VaultError(std::string("OpenSSL failed: ") + what);
}

// The size of the PKCS #7 padding that ends `plain` (whole blocks), or 0 when it is not well formed.
std::size_t pkcs7_pad_size(std::span<const std::uint8_t> plain) {
    const std::uint8_t pad = plain.back();
    if (pad == 0 || pad > kBlock) {
        return 0;
    }
    for (std::size_t i = plain.size() - pad; i < plain.size(); ++i) {
        if (plain[i] != pad) {
            return 0;
        }
    }
    return pad;
}

}  // namespace

// Everything keyed is set up once: the HMAC pad states and the two AES contexts' key schedules, so a
// token costs one MAC and one cipher pass.
struct TokenCipher::State {
    std::array<std::uint8_t, 16> signing_key{};
    std::array<std::uint8_t, 16> encryption_key{};
    std::optional<HmacSha256> hmac;
    Cipher aes;
    CipherCtx encryptor;
    CipherCtx decryptor;
    // Fresh IVs, drawn from the random source a batch at a time; each is used once and then wiped.
    std::array<std::uint8_t, kIvBatch * kIvSize> ivs{};
    std::size_t ivs_used = kIvBatch;
    bool keyed = false;  // the OpenSSL contexts below are set up
    Bytes raw;           // a token's decoded bytes, kept for the next token (a token is no secret)

    ~State() {
        OPENSSL_cleanse(signing_key.data(), signing_key.size());
        OPENSSL_cleanse(encryption_key.data(), encryption_key.size());
        OPENSSL_cleanse(ivs.data(), ivs.size());
    }

    void mac(std::span<const std::uint8_t> data, std::uint8_t* tag) { hmac->tag(data, tag); }

    // OpenSSL's keyed contexts are made on first use, not when the cipher is made: start-up only
    // needs the key checked, and OpenSSL's own set-up would otherwise delay the first window.
    State& ready() {
        if (!keyed) {
            set_up();
            keyed = true;
        }
        return *this;
    }

    void set_up() {
        hmac.emplace(signing_key);
        aes.reset(EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr));
        encryptor.reset(EVP_CIPHER_CTX_new());
        decryptor.reset(EVP_CIPHER_CTX_new());
        if (!aes || !encryptor || !decryptor ||
            EVP_EncryptInit_ex2(encryptor.get(), aes.get(), encryption_key.data(), nullptr, nullptr) != 1 ||
            EVP_DecryptInit_ex2(decryptor.get(), aes.get(), encryption_key.data(), nullptr, nullptr) != 1 ||
            // The padding is done here: OpenSSL's own keeps the last, partial plaintext block in
            // the context, which lives for the whole run, so a record's password would stay there.
            EVP_CIPHER_CTX_set_padding(encryptor.get(), 0) != 1 ||
            EVP_CIPHER_CTX_set_padding(decryptor.get(), 0) != 1) {
            crypto_failure("AES-128-CBC init");
        }
    }

    void next_iv(std::uint8_t* iv) {
        if (ivs_used == kIvBatch) {
            secure_random_bytes(ivs);
            ivs_used = 0;
        }
        std::uint8_t* take = ivs.data() + ivs_used * kIvSize;
        std::copy(take, take + kIvSize, iv);
        OPENSSL_cleanse(take, kIvSize);
        ++ivs_used;
    }
};

TokenCipher::TokenCipher(std::string_view key_text) : state_(std::make_unique<State>()) {
    auto key = base64_url_decode(key_text);
    if (!key || key->size() != 32) {
        if (key)
            OPENSSL_cleanse(key->data(), key->size());
        throw VaultError("the vault key is not valid: it must be 32 bytes in URL-safe Base64");
    }
    std::copy(key->begin(), key->begin() + 16, state_->signing_key.begin());
    std::copy(key->begin() + 16, key->end(), state_->encryption_key.begin());
    OPENSSL_cleanse(key->data(), key->size());
}

TokenCipher::TokenCipher() : state_(std::make_unique<State>()) {}

TokenCipher TokenCipher::twin() const {
    TokenCipher other;
    other.state_->signing_key = state_->signing_key;
    other.state_->encryption_key = state_->encryption_key;
    return other;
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
    state_->next_iv(iv.data());
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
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

    // The padded plaintext is encrypted in place, where the ciphertext goes: one pass, and no copy
    // of the plaintext left behind.
    std::uint8_t* out = raw.data() + kHeaderSize;
    std::copy(plaintext.begin(), plaintext.end(), out);
    std::fill(out + plaintext.size(), out + ciphertext_size,
              static_cast<std::uint8_t>(ciphertext_size - plaintext.size()));
    EVP_CIPHER_CTX* c = state_->ready().encryptor.get();
    int len = 0;
    if (EVP_EncryptInit_ex2(c, nullptr, nullptr, iv.data(), nullptr) != 1 ||  // key schedule kept
        EVP_EncryptUpdate(c, out, &len, out, static_cast<int>(ciphertext_size)) != 1 ||
        static_cast<std::size_t>(len) != ciphertext_size) {
        OPENSSL_cleanse(out, ciphertext_size);
        crypto_failure("AES-128-CBC encrypt");
    }
    const std::size_t signed_size = kHeaderSize + ciphertext_size;
    state_->mac({raw.data(), signed_size}, raw.data() + signed_size);
    return base64_url_encode(raw);
}

Bytes TokenCipher::decrypt(std::string_view token) const {
    State& state = state_->ready();
    Bytes& raw = state.raw;
    if (raw.capacity() > kKeptScratch && token.size() < kKeptScratch) {
        raw = Bytes();  // one huge token once is no reason to hold its size for good
    }
    // Version, then a whole number of cipher blocks (at least one, as the padding always adds one)
    // and the tag: anything shorter cannot be a token and must not reach the offsets below.
    if (!base64_url_decode_into(token, raw) || raw.size() < kMinTokenSize || raw[0] != kVersion ||
        (raw.size() - kHeaderSize - kTagSize) % kBlock != 0) {
        throw InvalidToken();
    }
    const std::size_t signed_size = raw.size() - kTagSize;
    std::array<std::uint8_t, kTagSize> expected{};
    state.mac({raw.data(), signed_size}, expected.data());
    if (CRYPTO_memcmp(expected.data(), raw.data() + signed_size, kTagSize) != 0) {
        throw InvalidToken();
    }
    const std::size_t ciphertext_size = signed_size - kHeaderSize;
    Bytes plain(ciphertext_size);
    EVP_CIPHER_CTX* c = state.decryptor.get();
    int len = 0;
    if (EVP_DecryptInit_ex2(c, nullptr, nullptr, raw.data() + 9, nullptr) != 1 ||
        EVP_DecryptUpdate(c, plain.data(), &len, raw.data() + kHeaderSize,
                          static_cast<int>(ciphertext_size)) != 1 ||
        static_cast<std::size_t>(len) != ciphertext_size) {
        OPENSSL_cleanse(plain.data(), plain.size());
        crypto_failure("AES-128-CBC decrypt");
    }
    const std::size_t pad = pkcs7_pad_size(plain);
    if (pad == 0) {
        // Bad PKCS #7 padding under a valid tag: only a forger with the signing key gets here.
        OPENSSL_cleanse(plain.data(), plain.size());
        throw InvalidToken();
    }
    plain.resize(plain.size() - pad);
    return plain;
}

}  // namespace vault
