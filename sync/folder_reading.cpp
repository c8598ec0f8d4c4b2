#include "sync/folder_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "sync/snapshot_file.h"
#include "sync/snapshot_names.h"
#include "sync/sync_files.h"
#include "vault/errors.h"

namespace folder_sync {
namespace {

constexpr std::time_t kStaleSeconds = 3600;

// The snapshot in `file` joined into the reading as it is decoded, with the digest of its payload. Throws
// UnusableSnapshot, leaving the reading as it was.
void join_snapshot(FolderReading& reading, const std::filesystem::path& file, const std::string& vault_id,
                   const vault::TokenCipher& cipher, const std::string& key_id, std::string& digest) {
    // A cipher of its own, so that the working copies of its keys go with the snapshot's reading.
    const vault::TokenCipher twin = cipher.twin();
    const vault::Bytes payload = open_snapshot(file, twin, key_id);
    const std::string_view bytes(reinterpret_cast<const char*>(payload.data()), payload.size());
    digest = sha256_hex({bytes});
    try {
        if (shared_vault_id(bytes) != vault_id) {
            throw UnusableSnapshot("it holds the snapshot of another vault than its name says");
        }
        join_shared(reading.joined, bytes, &reading.held_apart);
    } catch (const DamagedState& e) {
        throw UnusableSnapshot(std::string("damaged: ") + e.what());
    }
}

}  // namespace

FolderReading read_folder(const std::filesystem::path& folder, const vault::TokenCipher& cipher,
                          const std::string& key_id, std::function<bool(const Dot&)> held, const Say& say) {
    std::map<std::string, std::filesystem::path> files;  // by name, so every run reads in one order
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.emplace(entry.path().filename().string(), entry.path());
    }
    FolderReading reading;
    reading.held_apart.holds = std::move(held);
    for (const auto& [name, file] : files) {
        const NameKind kind = classify_name(name);
        if (kind.kind == NameKind::ConflictCopy) {
            say(file.string() +
                ": a sync tool's conflict copy of a snapshot, not merged (it may be removed)");
        }
        if (kind.kind != NameKind::Snapshot) {
            continue;
        }
        try {
            std::string digest;
            // Joined as it is decoded: the run never holds a snapshot's state beside the join.
            join_snapshot(reading, file, kind.vault_id, cipher, key_id, digest);
            reading.payload_digests[kind.vault_id] = digest;
        } catch (const OlderSnapshot& e) {
            reading.unusable.push_back({file, kind.vault_id, e.what(), true});
        } catch (const UnusableSnapshot& e) {
            reading.unusable.push_back({file, kind.vault_id, e.what()});
        } catch (const vault::VaultError& e) {
            reading.unusable.push_back({file, kind.vault_id, e.what()});
        }
    }
    return reading;
}

void remove_stale_temporaries(const std::filesystem::path& folder) {
    const std::time_t now = std::time(nullptr);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (classify_name(entry.path().filename().string()).kind != NameKind::OwnTemporary) {
            continue;
        }
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            now - st.st_mtime > kStaleSeconds) {
            ::unlink(entry.path().c_str());
        }
    }
}

}  // namespace folder_sync
