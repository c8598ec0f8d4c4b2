#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "cli/credential_prints.h"
#include "cli/import_export.h"

namespace cli {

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

}  // namespace cli
