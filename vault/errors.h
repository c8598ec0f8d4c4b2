#pragma once

#include <stdexcept>

namespace vault {

// Every failure of the vault core. Messages name what failed and why, never a secret:
// no key bytes, no token text, no password.
class VaultError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A token that does not open under the vault key: altered, cut short, made under another key, or no
// token at all. It never yields any plaintext.
class InvalidToken : public VaultError {
public:
    InvalidToken() : VaultError("invalid token") {}
};

}  // namespace vault
