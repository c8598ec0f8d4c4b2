#pragma once

#include <optional>
#include <string>

#include "cli/input.h"
#include "vault/database.h"
#include "vault/errors.h"
#include "vault/text_tokens.h"
#include "vault/token_cipher.h"

namespace cli {

// The vault as both programs find it: the key file under HOME and the database under the working
// directory.
struct Vault {
    vault::TokenCipher cipher;
    vault::VaultDatabase db;
    bool created = false;  // the database file was made by this command
};

// The vault that already exists; an error names the missing key file or database. Nothing is created.
Vault open_existing_vault();
// The vault as the windowed program prepares it at start: key folder, data folder, database and key
// are created where missing.
Vault open_or_create_vault();

// The profile `name` opened with the master password read from `input`, checked as the login screen
// checks it: an unknown name and a wrong password fail alike, with the login screen's message.
vault::ProfileId log_in(Vault& v, const std::string& name, SecretInput& input);

// A profile logged in to, with what is left of the input for the command.
struct Session {
    Vault vault;
    vault::ProfileId owner;
    SecretInput input;
};
// The existing vault opened and `profile` logged in to with the master password from the input.
Session log_in_to(const std::string& profile);

// The text inside a stored token; an error names the record whose token does not open.
vault::Wiped open_record_text(const vault::TokenCipher& cipher, vault::RecordId id, const std::string& token);

using vault::OpenedRecord;
using vault::try_open_record;
// One line on standard error for a record a command went on without: `consequence` says what that
// means for its output.
void report_unopened(vault::RecordId id, const std::string& consequence);

// The one line on standard error that says which vault a command wrote, so a command run in the
// wrong folder is noticed: `created` when the command made that vault. Not under -q.
void tell_vault_written(bool created = false);

// The vault database's full path, as errors and notices name it.
std::string vault_path();
// What failed in the vault database and what the person can do about it, naming the vault's full path.
std::string database_failure_message(const vault::DatabaseError& e);

// Checks that a value given on the command line or read from a file can be stored as text.
void require_utf8(const std::string& value, const std::string& what);

}  // namespace cli
