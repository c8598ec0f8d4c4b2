#pragma once

// The vault core (this folder): the key file, the token cipher, master-password hashing, the vault
// database and its text rules, and what every other room shares (bytes, wiped memory, UTF-8, the
// process's hardening). It uses OpenSSL, SQLite (through SQLiteCpp) and libxcrypt alone: no Qt and no
// other room.

#include <stdexcept>
#include <string>

namespace vault {

// The root of every failure Tessarine throws, in the vault core and in the application alike, so
// one handler serves them all. Messages name what failed and why, never a secret: no key bytes, no
// token text, no password.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure of the vault core: key file, token cipher, bcrypt, random source, data folder.
class VaultError : public Error {
public:
    using Error::Error;
};

// A token that does not open under the vault key: altered, cut short, made under another key, or no
// token at all. It never yields any plaintext.
class InvalidToken : public VaultError {
public:
    InvalidToken() : VaultError("invalid token") {}
};

// The database engine refused or failed a statement, or the connection itself (busy past the
// timeout, read-only, not a database, disk full). The message is the engine's own; the kind says which
// of the failures a person can act on it was, so a caller can tell them what to do.
class DatabaseError : public VaultError {
public:
    enum class Kind { Other, Busy, ReadOnly, Full, CannotOpen, NotADatabase, Damaged, InputOutput };

    explicit DatabaseError(const std::string& message, Kind kind = Kind::Other)
        : VaultError(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

}  // namespace vault
