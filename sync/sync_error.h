#pragma once

// The sync through a shared folder (this folder): the replicated state of the vault's records and its
// join (replica.h), its bytes (replica_codec.h), its comparison with the vault (vault_state.h), the
// snapshot files and the folder they are read from as untrusted input (snapshot_file.h,
// folder_reading.h), and one whole run (sync_run.h). It uses the vault core (vault/) alone: no Qt, no
// command line, and no SQL of the vault's tables, which only vault::VaultDatabase reads and writes.

#include <functional>
#include <stdexcept>
#include <string>

namespace folder_sync {

// A failure of the sync, said in one line naming what failed and why, never a secret.
class SyncError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the sync says what it skipped or decided: one line each, which the caller shows as it shows
// text from outside (the lines name files of the shared folder).
using Say = std::function<void(const std::string& line)>;

}  // namespace folder_sync
