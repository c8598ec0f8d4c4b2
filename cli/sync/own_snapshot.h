#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "cli/sync/sync_files.h"
#include "vault/token_cipher.h"

// This vault's side of the sync folder: where it may be, the id its snapshot is named by, and the
// snapshot itself.
namespace cli::sync {

// The folder, made absolute. Refused (CliError): a folder that is not there, one inside the data
// folder, and one holding the live vault or the vault key, which a sync tool would then copy too.
std::filesystem::path checked_sync_folder(const std::string& folder);

// The data folder, the database with its tables and the state folder, made where missing.
void prepare_vault();

// The saved state, with an id drawn and saved when there is none. When the folder's snapshot under
// this vault's id is not one this vault wrote, another vault uses the same id (its data folder was
// copied from here): this vault then takes a new id, so that the other's snapshot is merged as any
// other vault's, and says so on `err`.
SyncState claim_vault_id(const std::filesystem::path& folder, std::ostream& err);

// Writes this vault's snapshot into the folder, unless the folder already holds one of exactly this
// vault's contents. The state is saved first, so that after a crash the file is still known as ours.
void write_own_snapshot(const std::filesystem::path& folder, const vault::TokenCipher& cipher,
                        const std::string& key_id, SyncState& state);

}  // namespace cli::sync
