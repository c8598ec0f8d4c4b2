#pragma once

// The names the extension knows a vault and its records by. Both stay the same across logins and
// restarts: the extension files the browser's association under the database hash, and tells entries
// apart by their uuid.

#include <optional>
#include <string>
#include <string_view>

#include "vault/database.h"
#include "vault/token_cipher.h"

namespace browser {

// 64 hex digits, one per profile, that nobody without the vault key can link to the profile: the
// SHA-256 of a token of the profile's id made under the key at a fixed time and IV, which makes it a
// keyed, repeatable function of the id.
std::string database_hash(const vault::TokenCipher& cipher, vault::ProfileId profile);

// 32 hex digits: the owner's id and the record's, each as 16.
std::string record_uuid(vault::ProfileId owner, vault::RecordId record);
// The record a uuid names when it is one of `owner`'s.
std::optional<vault::RecordId> record_of_uuid(std::string_view uuid, vault::ProfileId owner);

}  // namespace browser
