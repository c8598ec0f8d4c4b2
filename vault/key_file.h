#pragma once

#include <filesystem>
#include <string>

namespace vault {

// The user's home folder: HOME when it is set and not empty, else the account's home directory.
std::filesystem::path home_folder();

// ~/.vault-key and ~/.vault-key/encryption_key.key
std::filesystem::path key_folder_path();
std::filesystem::path key_file_path();

// Creates the key folder with owner-only access (0700), and any missing parent, unless something
// already stands at its path. Throws VaultError when it cannot.
void create_vault_folder();

// The key file's bytes, untrimmed and unvalidated. Only when there is no key file: a new random key,
// written to a new file created with owner-only read and write (0600) and no line break. An existing
// file is never replaced. Throws VaultError for every other failure.
std::string load_or_generate_key();

}  // namespace vault
