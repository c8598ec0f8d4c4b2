#pragma once

#include <string>
#include <string_view>

#include "vault/bytes.h"
#include "vault/token_cipher.h"

namespace vault {

// A token of the text's UTF-8 bytes.
std::string encrypt_text(const TokenCipher& cipher, std::string_view text);

// The bytes inside `token`, which must be UTF-8 text. Throws InvalidToken when the token does not
// open and VaultError when what it holds is not UTF-8 text; then no part of the plaintext is returned
// or left behind. The caller wipes the bytes it is given once it has what it needs of them.
Bytes decrypt_utf8(const TokenCipher& cipher, std::string_view token);

// The same as a string.
std::string decrypt_text(const TokenCipher& cipher, std::string_view token);

}  // namespace vault
