/*
 * Vets the shared folder before a sync uses it, and readies the vault's own side. Paths are
 * resolved first and then compared component by component, and a forbidden overlap ends in a
 * SyncError. A run that writes does the preparation before it takes its lock, as the lock file
 * lies in the state folder made here.
 */
#include "sync/sync_folder.h"

#include <algorithm>

#include "sync/sync_error.h"
#include "sync/sync_files.h"
#include "vault/database.h"
#include "vault/key_file.h"

namespace folder_sync {
namespace {

// True when outer's components all lead inner, so a folder is within itself; /a/data/x is within
// /a/data, but /a/database is not.
bool within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    const auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return o == outer.end();
}

std::filesystem::path resolved(const std::filesystem::path& path) {
    // The weak form accepts a path whose tail does not exist yet, and follows symlinks in the part
    // that does.
    return std::filesystem::weakly_canonical(std::filesystem::absolute(path));
}

}  // namespace

std::filesystem::path checked_sync_folder(const std::string& name) {
    std::error_code error;
    if (!std::filesystem::is_directory(name, error)) {
        throw SyncError("the sync folder " + name + " is not a folder");
    }
    const std::filesystem::path folder = resolved(name);
    const std::filesystem::path data = resolved(vault::data_folder_path());
    if (within(folder, data)) {
        throw SyncError("the sync folder " + name + " is inside the vault's data folder " + data.string() +
                        "; choose a folder of its own");
    }
    if (within(data, folder)) {
        throw SyncError(
            "the sync folder " + name + " holds the live vault " + data.string() +
            ", which a sync tool would copy in the middle of a write; choose a folder of its own");
    }
    if (within(resolved(vault::key_folder_path()), folder)) {
        throw SyncError("the sync folder " + name +
                        " holds the vault key, which must not travel with the snapshots; choose another");
    }
    return folder;
}

void prepare_vault() {
    // Comes first, since create_state_folder makes a single level and needs the data folder above
    // it.
    vault::create_data_folder();
    vault::VaultDatabase db;
    db.create_users_table();
    db.create_records_table();
    create_state_folder();
}

}  // namespace folder_sync
