#pragma once

#include <string>

namespace cli {

// tessarine-cli sync DIR: merges the snapshots of the other vaults in `folder` into this vault, then
// leaves this vault's own snapshot there. Prints one line per profile; returns the exit status: 1
// when a snapshot was skipped. Needs the vault key, no master password.
int sync_folder(const std::string& folder, bool dry_run);

}  // namespace cli
