#pragma once

// The browsers a profile has let in: each the name the person gave it and the identification key
// its extension sent. They are kept in .data/browser/, one file per profile holding one token under
// the vault key, so that nothing about them is readable without it. Every read goes to the file, so
// that a browser forgotten by the companion gets nothing more from a window already running.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vault/database.h"
#include "vault/token_cipher.h"

namespace browser {

struct Association {
    std::string name;
    std::string id_key;  // Base64, as the extension sends it
};

std::filesystem::path associations_folder();  // .data/browser

// The profile's associations in the order they were made; none when it has none. Throws VaultError
// when the file does not open under the key.
std::vector<Association> load_associations(const vault::TokenCipher& cipher, vault::ProfileId profile);

// Keeps a new association under `name`, or under "name 2", "name 3", ... when that is taken, and
// returns the name it was kept under.
std::string add_association(const vault::TokenCipher& cipher, vault::ProfileId profile, std::string name,
                            std::string_view id_key);

// Removes the association of that name; false when there is none.
bool forget_association(const vault::TokenCipher& cipher, vault::ProfileId profile, std::string_view name);

}  // namespace browser
