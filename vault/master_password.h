#pragma once

#include <string>
#include <string_view>

#include "vault/token_cipher.h"

namespace vault {

// bcrypt, variant 2b, cost 12, with 16 fresh random salt bytes: the 60-character modular crypt form.
// Only the first 72 bytes of the password count, as bcrypt defines it. A password holding a NUL
// byte cannot be hashed by bcrypt and throws VaultError.
std::string hash_password(std::string_view password);

// Whether `value` has the form of a bcrypt hash: "$2a$", "$2b$" or "$2y$", a two-digit cost, "$",
// then 53 characters of bcrypt's alphabet. Anything else must never reach crypt(), which would read
// some strings as settings of older, weaker schemes and return a "hash".
bool is_bcrypt_hash(std::string_view value);

// One bcrypt computation at the cost of every hash this program makes, against a hash no profile
// holds (its salt drawn once per process): what a login with an unknown name spends, so that it
// takes as long as a wrong password and the time does not tell whether a profile exists.
void run_dummy_check();

// The value stored for a master password: a token of its bcrypt hash.
std::string wrap_master_password(const TokenCipher& cipher, std::string_view password);

// Whether `typed` is the password inside `stored_token`, comparing all 60 characters in constant
// time. Throws InvalidToken when the token does not open, and VaultError when what it holds is not
// a bcrypt hash: neither is a mere mismatch. A typed password holding a NUL byte never matches.
bool check_master_password(const TokenCipher& cipher, std::string_view typed, std::string_view stored_token);

}  // namespace vault
