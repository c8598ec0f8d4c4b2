#include "vault/master_password.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <memory>

#include "vault/errors.h"
#include "vault/secure_random.h"

namespace vault {
namespace {

constexpr int kCost = 12;
constexpr std::size_t kHashSize = 60;

bool is_bcrypt_digit(char c) {
    return c == '.' || c == '/' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// bcrypt uses a password's first 72 bytes and ignores the rest; the hasher is given only those, so
// every length hashes as in other bcrypt implementations (libxcrypt itself refuses more than 512).
constexpr std::size_t kBcryptBytes = 72;

// crypt_rn on the password's first 72 bytes as a C string, with its large work area on the heap;
// both are wiped afterwards.
std::string bcrypt(std::string_view password, const char* setting) {
    std::array<char, kBcryptBytes + 1> phrase{};
    std::copy_n(password.data(), std::min(password.size(), kBcryptBytes), phrase.data());
    auto data = std::make_unique<crypt_data>();
    const char* result = crypt_rn(phrase.data(), setting, data.get(), sizeof(crypt_data));
    std::string hash = result ? std::string(result) : std::string();
    OPENSSL_cleanse(data.get(), sizeof(crypt_data));
    OPENSSL_cleanse(phrase.data(), phrase.size());
    if (hash.size() != kHashSize || hash[0] != '$') {
        throw VaultError("bcrypt failed");
    }
    return hash;
}

// bcrypt's setting for a new hash: the variant, the cost and 16 fresh random salt bytes.
std::string fresh_setting() {
    std::array<char, 16> salt{};
    secure_random_bytes({reinterpret_cast<std::uint8_t*>(salt.data()), salt.size()});
    std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> setting{};
    if (!crypt_gensalt_rn("$2b$", kCost, salt.data(), static_cast<int>(salt.size()), setting.data(),
                          static_cast<int>(setting.size()))) {
        throw VaultError("bcrypt salt generation failed");
    }
    return setting.data();
}

}  // namespace

bool is_bcrypt_hash(std::string_view v) {
    if (v.size() != kHashSize || v[0] != '$' || v[1] != '2' || v[3] != '$' || v[6] != '$') {
        return false;
    }
    if (v[2] != 'a' && v[2] != 'b' && v[2] != 'y') {
        return false;
    }
    if (v[4] < '0' || v[4] > '9' || v[5] < '0' || v[5] > '9') {
        return false;
    }
    for (std::size_t i = 7; i < kHashSize; ++i) {
        if (!is_bcrypt_digit(v[i])) {
            return false;
        }
    }
    return true;
}

std::string hash_password(std::string_view password) {
    // crypt() reads the password as a C string: a NUL would silently end it, so "\0anything" would
    // hash like the empty password. bcrypt cannot hash such a password; refuse it, as Python's
    // bcrypt does.
    if (password.find('\0') != std::string_view::npos) {
        throw VaultError("a password may not contain a NUL character");
    }
    return bcrypt(password, fresh_setting().c_str());
}

void run_dummy_check() {
    // The salt alone is drawn (no bcrypt work), once per process; the check itself is the full
    // bcrypt computation at the cost every stored hash of this program has.
    static const std::string setting = fresh_setting();
    bcrypt("", setting.c_str());
}

std::string wrap_master_password(const TokenCipher& cipher, std::string_view password) {
    return cipher.encrypt(as_bytes(hash_password(password)));
}

bool check_master_password(const TokenCipher& cipher, std::string_view typed, std::string_view stored_token) {
    const std::string stored = to_string(cipher.decrypt(stored_token));
    if (!is_bcrypt_hash(stored)) {
        throw VaultError("the stored master password is not a bcrypt hash");
    }
    const std::string computed = bcrypt(typed, stored.c_str());
    const bool equal = CRYPTO_memcmp(computed.data(), stored.data(), kHashSize) == 0;
    // crypt() saw only the part before a NUL; no bcrypt hash is of a password holding one, so such a
    // typed password never matches (still after the one full bcrypt computation, as for any other).
    return equal && typed.find('\0') == std::string_view::npos;
}

}  // namespace vault
