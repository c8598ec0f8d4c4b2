#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vault {

using ProfileId = std::int64_t;
using RecordId = std::int64_t;

// .data and .data/vault.db, relative to the working directory at the moment of use.
std::filesystem::path data_folder_path();
std::filesystem::path database_path();

// Creates the data folder unless something already stands at its path. Throws VaultError.
void create_data_folder();

struct ProfileCredentials {
    ProfileId id = 0;
    std::string master_password_token;
};

struct StoredRecord {
    RecordId id = 0;
    std::string service;
    std::string username_token;
    std::string password_token;
};

struct NewRecord {
    std::string service;
    std::string username_token;
    std::string password_token;
};

struct StoredProfile {
    ProfileId id = 0;
    std::string username;
    std::string master_password_token;
};

// The vault as the sync sees it: every profile reached by its name (where a name is held twice, the
// first, which is the one a login reaches), and every record of those profiles, in ascending id.
struct SyncImage {
    std::vector<StoredProfile> profiles;
    std::vector<std::pair<ProfileId, StoredRecord>> records;
};

// What a sync changes in the vault: profiles to create, records to insert (into a profile of the image
// or a new one, named), records to delete. Profiles are never removed.
struct SyncEdit {
    struct Insert {
        std::string profile;
        NewRecord record;
    };

    std::vector<std::pair<std::string, std::string>> new_profiles;  // name, master-password token
    std::vector<Insert> inserts;
    std::vector<std::pair<ProfileId, RecordId>> deletes;
};

// One connection to the vault database and the statements the program sends to it, each a method
// with typed, bound parameters: texts as TEXT, tokens as BLOB, ids as INTEGER. Reads and table
// creation run in autocommit; each insertion, update and deletion runs in its own transaction,
// committed right after the statement, and rolled back if anything fails before that. The
// connection closes when the object goes. Failures of the engine throw DatabaseError with the engine's
// message; the engine itself stays behind this type.
class VaultDatabase {
public:
    static constexpr int kBusyTimeoutMs = 5000;

    explicit VaultDatabase(const std::filesystem::path& file = database_path(),
                           int busy_timeout_ms = kBusyTimeoutMs);
    ~VaultDatabase();
    VaultDatabase(VaultDatabase&&) noexcept;
    VaultDatabase& operator=(VaultDatabase&&) noexcept;
    VaultDatabase(const VaultDatabase&) = delete;
    VaultDatabase& operator=(const VaultDatabase&) = delete;

    // Profiles
    void create_users_table();
    bool any_profile();
    bool profile_exists(std::string_view username);
    ProfileId insert_profile(std::string_view username, std::string_view master_password_token);
    // The existence check and the insertion under one write lock, taken before the check, so that no
    // other connection can store the same name in between. Nothing when the name is taken.
    std::optional<ProfileId> insert_profile_if_new(std::string_view username,
                                                   std::string_view master_password_token);
    std::optional<ProfileCredentials> lookup_profile_credentials(std::string_view username);
    std::string lookup_profile_name(ProfileId id);  // throws VaultError when the profile is gone

    // Records. Lookup, update and deletion match the owner as well as the id, so no profile can
    // reach another's record whatever id it is handed.
    void create_records_table();
    RecordId insert_record(ProfileId owner, std::string_view service, std::string_view username_token,
                           std::string_view password_token);
    // The owner's records one at a time, in ascending id, without holding them all at once; none when
    // no record was ever saved.
    void for_each_record(ProfileId owner, const std::function<void(const StoredRecord&)>& visit);
    // The owner's records' ids and services alone, in ascending id: for finding the few records of
    // one site without reading every token.
    void for_each_service(ProfileId owner, const std::function<void(RecordId, const std::string&)>& visit);
    std::optional<StoredRecord> lookup_record(RecordId id, ProfileId owner);
    void update_record(RecordId id, ProfileId owner, std::string_view service,
                       std::string_view username_token, std::string_view password_token);
    void delete_record(RecordId id, ProfileId owner);

    // Whether a stored record still holds what a list row showed.
    using RecordMatch = std::function<bool(const StoredRecord&)>;
    // The update and the deletion of a record that must still be the one a row showed: its lookup,
    // the match and the write under one write lock, taken before the lookup, so that no other
    // connection can change or replace the record in between. False, with nothing written, when the
    // record is gone or no longer matches.
    bool update_record_if_unchanged(RecordId id, ProfileId owner, const RecordMatch& unchanged,
                                    std::string_view service, std::string_view username_token,
                                    std::string_view password_token);
    bool delete_record_if_unchanged(RecordId id, ProfileId owner, const RecordMatch& unchanged);

    // Many records of one owner in one write transaction, begun IMMEDIATE so that no other writer
    // comes between reading and writing: `choose` is handed the owner's records as they stand and
    // returns the rows to insert. Either every row is inserted or, when anything fails, none; the
    // records table is created when missing. Returns how many were inserted.
    using ChooseNewRecords = std::function<std::vector<NewRecord>(const std::vector<StoredRecord>&)>;
    std::size_t insert_records(ProfileId owner, const ChooseNewRecords& choose);

    // An import of many records whose write lock lasts for the insertions and a look at what changed.
    // Outside any lock, read_records_marked hands over the owner's records as they stand, read in short
    // pieces, with a mark of the database's state taken before the first. Each row of the import is
    // then staged in a temporary table of this connection, which lives in a file of its own rather
    // than in memory and takes no lock on the vault, under its `tag` (the caller's fingerprint of its
    // credential, one row per tag) and its place `seq` in the import: stage_record with its tokens, to be
    // inserted; stage_held without them, held back as a credential the owner already has; each stages
    // nothing, and returns false, when a row of that tag is staged already. insert_staged
    // then takes the write lock; when another connection has committed since `mark`, `reconcile` is called
    // under the lock with the database's new mark, reads the records as they now stand (for_each_record)
    // and moves staged rows between held and inserted (hold_staged, release_staged); it returns false
    // to let the lock go, its changes to the staged rows kept, so that the caller can give released rows
    // their tokens (fill_staged) and try again. Otherwise the rows not held are copied, in the order of
    // `seq`, into the records table in one transaction, and their number returned. finish_staging ends
    // the staging, which insert_staged otherwise does before it takes the lock; clear_staged empties the
    // table. The records table is created when missing.
    using ChangeMark = std::int64_t;
    ChangeMark read_records_marked(ProfileId owner, const std::function<void(const StoredRecord&)>& visit);
    bool stage_record(std::int64_t seq, std::string_view tag, std::string_view service,
                      std::string_view username_token, std::string_view password_token);
    bool stage_held(std::int64_t seq, std::string_view tag);
    // Whether a staged row of `tag` that was to be inserted is held now.
    bool hold_staged(std::string_view tag);
    // What releasing the held row of `tag` did: it is inserted now, or it waits for its tokens (its seq).
    struct Released {
        bool inserted = false;
        std::int64_t needs_tokens = 0;
    };
    Released release_staged(std::string_view tag);
    void fill_staged(std::int64_t seq, std::string_view service, std::string_view username_token,
                     std::string_view password_token);
    void finish_staging();
    using Reconcile = std::function<bool(ChangeMark now)>;
    std::optional<std::size_t> insert_staged(ProfileId owner, ChangeMark mark, const Reconcile& reconcile);
    void clear_staged();

    // The sync's edit of the vault, committed together with the sync's own record of it. The record is
    // a blob kept in `side_file`, a database file of the sync's (created owner-only when missing),
    // attached to this connection for one write transaction, begun before anything is read: `decide`
    // is handed the vault as it stands (its records' texts it may take) and the blob last committed
    // (none before the first; read when asked, whole or a piece at a time), and returns the edit; `seal` is
    // handed the ids the inserted records got, in the order of the insertions, and returns the blob to keep.
    // The vault's edit and the blob are committed together or not at all, whatever happens to the process
    // meanwhile. With `write` false nothing is written and `seal` is not called.
    class SyncBlob {
    public:
        virtual ~SyncBlob() = default;
        virtual std::string whole() const = 0;
        virtual void in_pieces(const std::function<void(std::string_view)>& take) const = 0;
    };
    using DecideSyncEdit = std::function<SyncEdit(SyncImage& vault, const SyncBlob* blob)>;
    using SealSyncEdit = std::function<std::string(const std::vector<RecordId>& inserted)>;
    void edit_for_sync(const std::filesystem::path& side_file, const DecideSyncEdit& decide,
                       const SealSyncEdit& seal, bool write);
    // The blob last committed in `side_file`, read without the vault and without writing anything;
    // none where there is none or it cannot be read. What `decide` is handed is what counts: this is a
    // look ahead, which a sync committed meanwhile makes stale.
    static std::optional<std::string> peek_sync_blob(const std::filesystem::path& side_file);

    // The whole vault, for its health report: every profile and every record of any owner, in
    // ascending id, and the engine's integrity check (its findings, or just "ok").
    void for_each_profile(const std::function<void(const StoredProfile&)>& visit);
    void for_each_record_of_any_owner(const std::function<void(ProfileId owner, const StoredRecord&)>& visit);
    std::vector<std::string> integrity_check();

private:
    void begin_staging();  // the staging statements prepared, and the temporary database's transaction open
    friend struct DatabaseEngineAccess;  // the tests' way to the connection (tests/support)
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

// The connection an action opens for itself.
inline VaultDatabase connect_to_database() {
    return VaultDatabase();
}

}  // namespace vault
