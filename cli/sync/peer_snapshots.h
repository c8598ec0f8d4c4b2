#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "cli/sync/snapshot_changes.h"
#include "vault/token_cipher.h"

// The other vaults' snapshots in the sync folder, each read against the base this vault keeps of it.
namespace cli::sync {

struct PeerSnapshot {
    std::string vault_id;
    std::uint64_t generation = 0;
    std::filesystem::path file;      // in the sync folder
    std::filesystem::path incoming;  // the copy read, kept to become the base once merged
    std::map<std::string, PeerProfile> profiles;
};

// One line on `err`: "tessarine-cli: ", the file's name and what happened, escaped for a terminal.
void report(std::ostream& err, const std::filesystem::path& file, const std::string& what);

// The base kept of a vault and the copy of its snapshot read in this run, in the state folder.
std::filesystem::path base_path(const std::string& vault_id);
std::filesystem::path incoming_path(const std::string& vault_id);

struct FolderReading {
    std::vector<PeerSnapshot> peers;
    bool skipped = false;  // a snapshot could not be merged
};
// Every snapshot in `folder` of a vault other than `own_id`, in the order of their names. A snapshot
// that cannot be merged is skipped with one line on `err` naming its file and why; a sync tool's
// conflict copy is left alone with one line saying so. With `keep` each snapshot read is copied to the
// state folder, to become its vault's base once merged.
//
// A vault met for the first time has no base here; when its snapshot says it merged this vault's own
// snapshot now in the folder, that snapshot is their common ancestor and serves as the base, so that
// what the other vault removed of it is removed here too. Otherwise the first merge only adds.
FolderReading read_peers(const std::filesystem::path& folder, const std::string& own_id,
                         const vault::TokenCipher& cipher, const std::string& key_id, bool keep,
                         std::ostream& err);

}  // namespace cli::sync
