#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "sync/sync_error.h"
#include "sync/vault_state.h"

// One sync of the vault under the working directory with the snapshots in a folder: every snapshot
// there is joined into this vault's state, the vault made to hold the result, both committed
// together, and this vault's snapshot written when it changed.
namespace folder_sync {

struct SyncOutcome {
    std::map<std::string, ProfileSummary> profiles;
    bool skipped = false;  // a snapshot could not be merged
};

// Lines about snapshots skipped, ids taken and the like are said. Throws SyncError, VaultError.
SyncOutcome run_sync(const std::filesystem::path& folder, bool dry_run, const Say& say);

}  // namespace folder_sync
