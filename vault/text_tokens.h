#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vault/bytes.h"
#include "vault/token_cipher.h"
#include "vault/wiped.h"

namespace vault {

// A token of the text's UTF-8 bytes.
std::string encrypt_text(const TokenCipher& cipher, std::string_view text);

// The bytes inside `token`, which must be UTF-8 text. Throws InvalidToken when the token does not
// open and VaultError when what it holds is not UTF-8 text; then no part of the plaintext is returned
// or left behind. The caller wipes the bytes it is given once it has what it needs of them.
Bytes decrypt_utf8(const TokenCipher& cipher, std::string_view token);

// The same as a string.
std::string decrypt_text(const TokenCipher& cipher, std::string_view token);

struct StoredRecord;
// A record's username and password in clear.
struct OpenedRecord {
    Wiped username;
    Wiped password;
};
// The record opened, or nothing when one of its tokens does not open under the vault key.
std::optional<OpenedRecord> try_open_record(const TokenCipher& cipher, const StoredRecord& record);

}  // namespace vault
