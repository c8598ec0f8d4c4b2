#pragma once

#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "cli/sync/vault_state.h"

// One sync of the vault under the working directory with the snapshots in a folder: every snapshot
// there is joined into this vault's state, the vault made to hold the result, both committed
// together, and this vault's snapshot written when it changed.
namespace cli::sync {

struct SyncOutcome {
    std::map<std::string, ProfileSummary> profiles;
    bool skipped = false;  // a snapshot could not be merged
};

// Lines about snapshots skipped, ids taken and the like go to `err`. Throws CliError, VaultError.
SyncOutcome run_sync(const std::filesystem::path& folder, bool dry_run, std::ostream& err);

}  // namespace cli::sync
