#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "import/credential_prints.h"
#include "import/export_reader.h"
#include "vault/database.h"
#include "vault/token_cipher.h"

namespace importer {

struct ImportCounts {
    std::size_t imported = 0;
    std::size_t already_stored = 0;         // identical to a record of the profile, or to an earlier row
    std::vector<vault::RecordId> unopened;  // records that do not open, so compared with no row
};

// Every row of an export, handed one at a time to `take`.
using RowSource = std::function<void(const std::function<void(const ImportRow&)>& take)>;

// Stores the rows as records of `owner`: all or, on any failure, none. The stored records are read,
// the rows checked against them and encrypted before the write lock is taken, and the lock is held
// for the insertions alone. A row whose service, username and password equal those of a record the
// profile has, or of an earlier row, is skipped; a record that does not open differs from every row,
// and is listed in the counts' unopened. When another program commits to the vault meanwhile, the
// records it added, removed or changed are looked at under the write lock and the rows fixed from
// them, so the check is never made against records that have changed; each_row is called again only
// for rows whose credential a record removed meanwhile had held.
ImportCounts import_rows(vault::VaultDatabase& db, const vault::TokenCipher& cipher, vault::ProfileId owner,
                         const RowSource& each_row);
ImportCounts import_rows(vault::VaultDatabase& db, const vault::TokenCipher& cipher, vault::ProfileId owner,
                         const std::vector<ImportRow>& rows);

// One import between its preparation and its insertion. It keeps, for each record the profile had
// when it last looked, a digest of what the record held (its stored bytes) and its credential's
// fingerprint, and how many records hold each credential; the rows are staged in the database under
// their fingerprints, held back when the profile has their credential. Once another program has
// committed meanwhile, the insertion looks, under the write lock, only at the records added, removed
// or changed since (by id and digest, decrypting just those), and holds or releases the staged rows
// of the credentials they gained or lost, instead of preparing everything again.
class StagedImport {
public:
    StagedImport(vault::VaultDatabase& db, const vault::TokenCipher& cipher, vault::ProfileId owner);
    ~StagedImport();
    StagedImport(const StagedImport&) = delete;
    StagedImport& operator=(const StagedImport&) = delete;

    void prepare(const RowSource& each_row);
    // Inserts the rows not held, under the write lock; false when released rows still need their tokens.
    bool try_insert();
    // Encrypts the rows released without tokens (they were held without them), reading the rows again.
    void fill_released(const RowSource& each_row);

    const ImportCounts& counts() const { return counts_; }
    std::set<vault::RecordId> unopened() const;

private:
    using Print = CredentialPrints::Print;
    struct PrintHash {
        std::size_t operator()(const Print& print) const noexcept;
    };
    struct Stored {
        std::uint64_t digest = 0;
        Print print{};
        bool opened = false;
        std::uint32_t pass = 0;  // the last look that found it
    };

    Stored stored_state(const vault::StoredRecord& record) const;
    void gain(const Stored& record);
    void lose(const Stored& record);
    bool reconcile(vault::VaultDatabase::ChangeMark now);
    static std::string_view bytes(const Print& print);

    vault::VaultDatabase& db_;
    const vault::TokenCipher& cipher_;
    vault::ProfileId owner_;
    CredentialPrints prints_;
    vault::VaultDatabase::ChangeMark mark_ = 0;
    std::unordered_map<vault::RecordId, Stored> stored_;
    std::unordered_map<Print, std::uint32_t, PrintHash> holders_;  // records holding each credential
    std::map<std::int64_t, Print> needs_tokens_;                   // released rows by seq
    std::uint32_t pass_ = 0;
    ImportCounts counts_;
};

}  // namespace importer
