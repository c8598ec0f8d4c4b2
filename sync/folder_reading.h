#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sync/replica_codec.h"
#include "sync/sync_error.h"
#include "vault/token_cipher.h"

// The snapshots in the sync folder, every one read as untrusted input. A snapshot that cannot be read
// is skipped with a line naming its file and why; nothing of it is merged.
namespace folder_sync {

struct FolderReading {
    // The join of every snapshot read, but for the instances the vault holds, which it holds apart as
    // their dots: those of them the join holds.
    ReplicaState joined;
    HeldApart held_apart;
    // The SHA-256 of each vault's snapshot payload, by vault id: a vault whose state is what its file
    // already holds has nothing to write.
    std::map<std::string, std::string> payload_digests;
    // The snapshots that cannot be merged, each with its vault's id and why, to be reported.
    struct Unusable {
        std::filesystem::path file;
        std::string vault_id;
        std::string why;
        bool older_format = false;
    };
    std::vector<Unusable> unusable;
};

// Every snapshot in `folder`, this vault's own among them (an older copy of it is merged like any
// other, and changes nothing), and those that cannot be merged. A sync tool's conflict copy is left
// alone with one line said. The instances that `held` tells, which the vault holds, are joined as their
// dots alone.
FolderReading read_folder(const std::filesystem::path& folder, const vault::TokenCipher& cipher,
                          const std::string& key_id, std::function<bool(const Dot&)> held, const Say& say);

// Removes the temporary files that a Tessarine left in `folder` when a write of its snapshot was cut
// short, once they are an hour old (a write in progress is never that old): regular files of this
// user's, named as our temporary files alone.
void remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace folder_sync
