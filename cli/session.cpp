#include "cli/session.h"

#include <openssl/crypto.h>

#include <filesystem>
#include <iostream>
#include <optional>

#include "cli/cli_error.h"
#include "cli/display.h"
#include "cli/output.h"
#include "cli/password_file.h"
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

std::string what_to_do(vault::DatabaseError::Kind kind, const std::string& engine_message) {
    using Kind = vault::DatabaseError::Kind;
    switch (kind) {
        case Kind::Busy:
            return " is being written by another program; try again";
        case Kind::ReadOnly:
            return " cannot be written (the file, its folder or the file system is read-only); make it "
                   "writable and try again";
        case Kind::Full:
            return " cannot grow: the disk is full; free some space and try again";
        case Kind::CannotOpen:
            return " cannot be opened; check that it and its folder exist and are yours";
        case Kind::NotADatabase:
            return " is not an SQLite database; put back a copy of the vault or start in another folder";
        case Kind::Damaged:
            return " is damaged (" + engine_message + "); tessarine-cli check tells more";
        case Kind::InputOutput:
            return " could not be read or written (" + engine_message + "); check the disk and try again";
        case Kind::Other:
            break;
    }
    return ": " + engine_message;
}

}  // namespace

std::string vault_path() {
    return std::filesystem::absolute(vault::database_path()).lexically_normal().string();
}

std::string database_failure_message(const vault::DatabaseError& e) {
    return "the vault " + vault_path() + what_to_do(e.kind(), e.what());
}

Vault open_existing_vault() {
    if (!std::filesystem::exists(vault::key_file_path())) {
        throw CliError("no vault key at " + vault::key_file_path().string());
    }
    if (!std::filesystem::exists(vault::database_path())) {
        throw CliError("no vault database at " + vault_path());
    }
    vault::TokenCipher cipher = make_cipher();
    return Vault{std::move(cipher), vault::connect_to_database()};
}

Vault open_or_create_vault() {
    vault::create_vault_folder();
    vault::create_data_folder();
    const bool created = !std::filesystem::exists(vault::database_path());
    vault::VaultDatabase db = vault::connect_to_database();
    db.create_users_table();
    return Vault{make_cipher(), std::move(db), created};
}

vault::ProfileId log_in(Vault& v, const std::string& name, SecretInput& input) {
    const vault::Wiped master_password = master_password_file().empty()
                                             ? input.read("master password")
                                             : read_password_file(master_password_file());
    v.db.create_users_table();  // a vault the windowed program made always has it: then no write
    std::optional<vault::ProfileId> id;
    try {
        id = vault::check_login(v.db, name, [&](const std::string& stored_token) {
            return vault::check_master_password(v.cipher, master_password.str(), stored_token);
        });
    } catch (const vault::DatabaseError&) {
        throw;  // the vault itself failed, not the stored token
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

vault::Wiped open_record_text(const vault::TokenCipher& cipher, vault::RecordId id,
                              const std::string& token) {
    try {
        return vault::Wiped(vault::decrypt_text(cipher, token));
    } catch (const vault::VaultError&) {
        throw CliError("record " + std::to_string(id) +
                       " does not open under the vault key (tessarine-cli check lists every such record)");
    }
}

void report_unopened(vault::RecordId id, const std::string& consequence) {
    std::cerr << "tessarine-cli: record " << id << " does not open under the vault key; " << consequence
              << " (tessarine-cli check lists every such record)" << std::endl;
}

void tell_vault_written(bool created) {
    if (quiet()) {
        return;  // -q asked for results and errors alone
    }
    std::cerr << "tessarine-cli: " << (created ? "made a new vault " : "wrote the vault ")
              << escape_for_terminal(vault_path()) << std::endl;
}

void require_utf8(const std::string& value, const std::string& what) {
    if (!vault::is_valid_utf8(value)) {
        throw UsageError(what + " is not UTF-8 text");
    }
}

}  // namespace cli
