#include "cli/sync/peer_snapshots.h"

#include <optional>

#include "cli/cli_error.h"
#include "cli/display.h"
#include "cli/sync/snapshot_file.h"
#include "cli/sync/sync_files.h"
#include "cli/sync/sync_storage.h"
#include "vault/errors.h"

namespace cli::sync {
namespace {

// The snapshot in `file`, opened by a cipher of its own, so that the working copy of its tokens goes
// with it.
OpenedSnapshot open_with_twin(const std::filesystem::path& file, const vault::TokenCipher& cipher,
                              const std::string& key_id) {
    const vault::TokenCipher twin = cipher.twin();
    return open_snapshot(file, twin, key_id);
}

// The base of `vault_id`; none when there is none, or when it no longer opens (then the snapshot is
// merged as at the first meeting, by adding only).
std::optional<OpenedSnapshot> open_base(const std::string& vault_id, const vault::TokenCipher& cipher,
                                        const std::string& key_id, std::ostream& err) {
    const std::filesystem::path file = base_path(vault_id);
    if (!std::filesystem::exists(file)) {
        return std::nullopt;
    }
    try {
        return open_with_twin(file, cipher, key_id);
    } catch (const UnusableSnapshot& e) {
        report(err, file, std::string(": ") + e.what() + "; its vault's records are only added this time");
        return std::nullopt;
    }
}

// This vault's own snapshot in the folder, when it is the generation the other vault merged.
std::optional<OpenedSnapshot> common_ancestor(const std::filesystem::path& own, const OpenedSnapshot& there,
                                              const std::string& own_id, const vault::TokenCipher& cipher,
                                              const std::string& key_id) {
    const auto merged = there.merged.find(own_id);
    if (merged == there.merged.end() || !std::filesystem::exists(own)) {
        return std::nullopt;
    }
    try {
        OpenedSnapshot mine = open_with_twin(own, cipher, key_id);
        if (mine.vault_id == own_id && mine.generation == merged->second) {
            return mine;
        }
    } catch (const UnusableSnapshot&) {
    }
    return std::nullopt;
}

struct Own {
    std::string id;
    std::filesystem::path file;
};

PeerSnapshot read_peer(const std::filesystem::path& file, const std::string& vault_id, const Own& own,
                       const vault::TokenCipher& cipher, const std::string& key_id, bool keep,
                       std::ostream& err) {
    PeerSnapshot peer{vault_id, 0, file, keep ? incoming_path(vault_id) : std::filesystem::path(), {}};
    // Read from a copy, which the sync tool cannot replace meanwhile, and which becomes the base.
    if (keep) {
        copy_durably(file, peer.incoming);
    }
    std::optional<OpenedSnapshot> there = open_with_twin(keep ? peer.incoming : file, cipher, key_id);
    if (there->vault_id != vault_id) {
        throw UnusableSnapshot("it holds the snapshot of another vault than its name says");
    }
    peer.generation = there->generation;
    std::optional<OpenedSnapshot> base = open_base(vault_id, cipher, key_id, err);
    if (base && base->generation > there->generation) {
        throw UnusableSnapshot("older than the snapshot of its vault merged last (a restored copy?)");
    }
    if (!base) {
        base = common_ancestor(own.file, *there, own.id, cipher, key_id);
    }
    peer.profiles =
        changes_between(base ? std::optional(base->image()) : std::nullopt, there->image(), cipher);
    return peer;
}

}  // namespace

void report(std::ostream& err, const std::filesystem::path& file, const std::string& what) {
    err << "tessarine-cli: " << escape_for_terminal(file.string() + what) << '\n';
}

std::filesystem::path base_path(const std::string& vault_id) {
    return state_folder() / ("base-" + vault_id + ".snapshot");
}

std::filesystem::path incoming_path(const std::string& vault_id) {
    return state_folder() / ("incoming-" + vault_id + ".snapshot");
}

FolderReading read_peers(const std::filesystem::path& folder, const std::string& own_id,
                         const vault::TokenCipher& cipher, const std::string& key_id, bool keep,
                         std::ostream& err) {
    std::map<std::string, std::filesystem::path> files;  // by name, so every run reads in one order
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.emplace(entry.path().filename().string(), entry.path());
    }
    FolderReading reading;
    for (const auto& [name, file] : files) {
        const NameKind kind = classify_name(name);
        if (kind.kind == NameKind::ConflictCopy) {
            report(err, file, ": a sync tool's conflict copy of a snapshot, not merged (it may be removed)");
        }
        if (kind.kind != NameKind::Snapshot || kind.vault_id == own_id) {
            continue;
        }
        try {
            reading.peers.push_back(read_peer(file, kind.vault_id, {own_id, folder / snapshot_name(own_id)},
                                              cipher, key_id, keep, err));
            continue;
        } catch (const UnusableSnapshot& e) {
            report(err, file, std::string(": ") + e.what() + "; skipped");
        } catch (const CliError& e) {
            err << "tessarine-cli: " << escape_for_terminal(e.what()) << "; skipped\n";
        }
        reading.skipped = true;
        if (keep) {
            std::error_code ignored;  // the copy read is no base: nothing of it was merged
            std::filesystem::remove(incoming_path(kind.vault_id), ignored);
        }
    }
    return reading;
}

}  // namespace cli::sync
