#include "vault/text_tokens.h"

#include <openssl/crypto.h>

#include "vault/database.h"
#include "vault/errors.h"
#include "vault/utf8.h"

namespace vault {
namespace {

std::string_view as_text(const Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::string encrypt_text(const TokenCipher& cipher, std::string_view text) {
    return cipher.encrypt(as_bytes(text));
}

Bytes decrypt_utf8(const TokenCipher& cipher, std::string_view token) {
    Bytes plain = cipher.decrypt(token);
    if (!is_valid_utf8(as_text(plain))) {
        OPENSSL_cleanse(plain.data(), plain.size());
        throw VaultError("a stored token does not hold UTF-8 text");
    }
    return plain;
}

std::string decrypt_text(const TokenCipher& cipher, std::string_view token) {
    Bytes plain = decrypt_utf8(cipher, token);
    std::string text(as_text(plain));
    OPENSSL_cleanse(plain.data(), plain.size());
    return text;
}

std::optional<OpenedRecord> try_open_record(const TokenCipher& cipher, const StoredRecord& record) {
    try {
        return OpenedRecord{Wiped(decrypt_text(cipher, record.username_token)),
                            Wiped(decrypt_text(cipher, record.password_token))};
    } catch (const VaultError&) {
        return std::nullopt;
    }
}

}  // namespace vault
