#include "cli/session.h"

#include <openssl/crypto.h>

#include <filesystem>
#include <optional>

#include "cli/cli_error.h"
#include "vault/errors.h"
#include "vault/key_file.h"
#include "vault/master_password.h"
#include "vault/profiles.h"
#include "vault/text_tokens.h"
#include "vault/utf8.h"

namespace cli {
namespace {

vault::TokenCipher make_cipher() {
    std::string key_text = vault::load_or_generate_key();
    std::optional<vault::TokenCipher> cipher;
    try {
        cipher.emplace(key_text);
    } catch (...) {
        OPENSSL_cleanse(key_text.data(), key_text.size());
        throw;
    }
    OPENSSL_cleanse(key_text.data(), key_text.size());  // the cipher keeps its own copy
    return std::move(*cipher);
}

vault::VaultDatabase connect() {
    try {
        return vault::connect_to_database();
    } catch (const std::exception& e) {
        throw CliError("the vault database " + vault::database_path().string() + ": " + e.what());
    }
}

}  // namespace

Vault open_existing_vault() {
    if (!std::filesystem::exists(vault::key_file_path())) {
        throw CliError("no vault key at " + vault::key_file_path().string());
    }
    if (!std::filesystem::exists(vault::database_path())) {
        throw CliError("no vault database at " + std::filesystem::absolute(vault::database_path()).string());
    }
    vault::TokenCipher cipher = make_cipher();
    return Vault{std::move(cipher), connect()};
}

Vault open_or_create_vault() {
    vault::create_vault_folder();
    vault::create_data_folder();
    vault::VaultDatabase db = connect();
    db.create_users_table();
    return Vault{make_cipher(), std::move(db)};
}

vault::ProfileId log_in(Vault& v, const std::string& name, SecretInput& input) {
    const Wiped master_password = input.read("master password");
    v.db.create_users_table();  // a vault the windowed program made always has it: then no write
    std::optional<vault::ProfileId> id;
    try {
        id = vault::check_login(v.db, name, [&](const std::string& stored_token) {
            return vault::check_master_password(v.cipher, master_password.str(), stored_token);
        });
    } catch (const vault::VaultError&) {
        throw CliError("the stored master password of this profile does not open under the vault key");
    }
    if (!id) {
        throw CliError("Invalid login credentials");
    }
    return *id;
}

Session log_in_to(const std::string& profile) {
    Session session{open_existing_vault(), 0, SecretInput()};
    session.owner = log_in(session.vault, profile, session.input);
    return session;
}

Wiped open_record_text(const vault::TokenCipher& cipher, vault::RecordId id, const std::string& token) {
    try {
        return Wiped(vault::decrypt_text(cipher, token));
    } catch (const vault::VaultError&) {
        throw CliError("record " + std::to_string(id) +
                       " does not open under the vault key (tessarine-cli check lists every such record)");
    }
}

void require_utf8(const std::string& value, const std::string& what) {
    if (!vault::is_valid_utf8(value)) {
        throw UsageError(what + " is not UTF-8 text");
    }
}

}  // namespace cli
