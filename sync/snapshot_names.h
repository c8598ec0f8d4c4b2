#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The names of the sync: vault ids, the snapshot files named by them and what else a sync folder may
// hold, and the vault key's name.
namespace folder_sync {

constexpr std::size_t kVaultIdDigits = 32;

// A vault's id: 32 lowercase hexadecimal digits, drawn once.
std::string new_vault_id();
bool is_vault_id(std::string_view text);

// tessarine-<id>.snapshot
std::string snapshot_name(const std::string& vault_id);

// What a name in the sync folder is: a vault's snapshot, a copy a sync tool made of one when it saw
// two versions (Syncthing's ".sync-conflict-", Dropbox's and Nextcloud's "(conflicted copy" and
// "(Case Conflict"), the temporary file of a snapshot being written by a Tessarine
// (".tessarine-<id>.snapshot.tmp-XXXXXX"), or anything else (the tools' temporary files among them).
struct NameKind {
    enum Kind { Snapshot, ConflictCopy, OwnTemporary, Other } kind = Other;
    std::string vault_id;
};
NameKind classify_name(std::string_view file_name);

// Names the vault key without giving it away: a keyed hash of a fixed text, so that a snapshot made
// under another key is told from a damaged one.
std::string key_id(std::string_view key_text);

}  // namespace folder_sync
