#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cli/sync/merge.h"
#include "vault/database.h"
#include "vault/token_cipher.h"

// The databases the merge reads and writes: a snapshot's image in memory, and the live vault, in one
// write transaction. Profiles are matched by name; where a vault holds one name twice, the first
// profile is the one a login reaches, and the only one taken.
namespace cli::sync {

// A profile of this vault while the merge works on it.
struct HereProfile {
    vault::ProfileId id = 0;  // 0: created by the merge
    std::string master_password_token;
    Counts records;  // the counts now; a record removed keeps its entry, at zero
    Counts before;   // the count before the merge of every record the merge set
    std::vector<std::pair<vault::RecordId, const Credential*>> ids;  // into `records`
    int conflicts = 0;
    std::vector<std::string> notes;

    void set(const Credential& c, int count);
    int added() const;
    int removed() const;
};
using Here = std::map<std::string, HereProfile>;

// Under one write lock, taken before anything is read (as Delete and Modify take it): this vault's
// profiles are read, handed to `merge`, and what it changed is written, all or nothing. With `write`
// false nothing is written. Returns the profiles as the merge left them; `unreadable` counts this
// vault's records left alone because they do not open.
Here merge_into_vault(const std::filesystem::path& database, const vault::TokenCipher& cipher,
                      const std::function<void(Here&)>& merge, bool write, std::size_t& unreadable);

// A consistent copy of the live database written to `target`, a new file of the owner alone.
void copy_database(const std::filesystem::path& database, const std::filesystem::path& target);

}  // namespace cli::sync
