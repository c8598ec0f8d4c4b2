// The sync's one write of VaultDatabase: the vault's edit and the sync's own record of it, committed
// in one transaction over two database files.

#include <SQLiteCpp/Exception.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "vault/database.h"
#include "vault/database_engine.h"
#include "vault/errors.h"

namespace vault {
namespace {

std::string column_bytes(const SQLite::Column& c) {
    // getBlob gives null for NULL and for an empty value, so both become an empty string. The
    // length comes from getBytes, so zero bytes inside a value survive.
    const auto* data = static_cast<const char*>(c.getBlob());
    return data ? std::string(data, static_cast<std::size_t>(c.getBytes())) : std::string();
}

// The side file made owner-only before the engine opens it, as the vault's own file is.
void create_side_file(const std::filesystem::path& file) {
    // O_EXCL leaves a file that is already there as it is, mode included, and that failure is
    // passed over. A new file is empty, which SQLite takes for an empty database.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
    }
}

// Detaches the side database however the transaction ends; the engine refuses a detach inside a
// transaction, so this is declared before the transaction and goes after it.
struct Attached {
    SQLite::Database& db;
    Attached(SQLite::Database& d, const std::filesystem::path& file) : db(d) {
        SQLite::Statement st(db, "ATTACH DATABASE ? AS sync_side");
        st.bind(1, file.string());
        st.exec();
    }
    ~Attached() {
        // An exception leaving a destructor would end the program, so a failed detach is dropped.
        try {
            db.exec("DETACH DATABASE sync_side");
        } catch (const SQLite::Exception&) {
        }
    }
};

SyncImage read_image(SQLite::Database& db) {
    SyncImage image;
    std::set<std::string> names;
    std::set<ProfileId> reached;
    SQLite::Statement profiles(db, "SELECT id, username, master_password FROM users ORDER BY id");
    while (profiles.executeStep()) {
        StoredProfile p{profiles.getColumn(0).getInt64(), column_bytes(profiles.getColumn(1)),
                        column_bytes(profiles.getColumn(2))};
        // The lowest id wins a repeated name: with ids 1 and 4 both named "home", only 1 is kept,
        // and the records of 4 are left out below.
        if (names.insert(p.username).second) {
            reached.insert(p.id);
            image.profiles.push_back(std::move(p));
        }
    }
    image.records.reserve(static_cast<std::size_t>(db.execAndGet("SELECT count(*) FROM records").getInt64()));
    SQLite::Statement records(db, "SELECT id, user_id, service, username, password FROM records ORDER BY id");
    while (records.executeStep()) {
        const ProfileId owner = records.getColumn(1).getInt64();
        if (reached.contains(owner)) {
            image.records.push_back(
                {owner,
                 {records.getColumn(0).getInt64(), column_bytes(records.getColumn(2)),
                  column_bytes(records.getColumn(3)), column_bytes(records.getColumn(4))}});
        }
    }
    return image;
}

// The sync's blob in the attached side file, read when asked.
class SideBlob : public VaultDatabase::SyncBlob {
public:
    explicit SideBlob(SQLite::Database& db) : db_(db) {}

    // Whether there is one to read.
    static bool present(SQLite::Database& db) {
        // The table is asked for first, because counting in a missing one throws. A table just
        // created has no row, and so no blob.
        return db.execAndGet("SELECT count(*) FROM sync_side.sqlite_master WHERE name = 'sync_state'")
                       .getInt() == 1 &&
               db.execAndGet("SELECT count(*) FROM sync_side.sync_state WHERE id = 1").getInt() == 1;
    }
    std::string whole() const override {
        SQLite::Statement st(db_, "SELECT state FROM sync_side.sync_state WHERE id = 1");
        st.executeStep();
        return column_bytes(st.getColumn(0));
    }
    void in_pieces(const std::function<void(std::string_view)>& take) const override {
        sqlite3_blob* blob = nullptr;
        // Incremental reading keeps one piece of at most 64 KiB here instead of the whole blob.
        // The 1 is the rowid, which an INTEGER PRIMARY KEY such as id stands for; the 0 opens for
        // reading only.
        const int opened =
            sqlite3_blob_open(db_.getHandle(), "sync_side", "sync_state", "state", 1, 0, &blob);
        if (opened != SQLITE_OK) {
            sqlite3_blob_close(blob);
            throw SQLite::Exception(db_.getHandle(), opened);
        }
        const int size = sqlite3_blob_bytes(blob);
        std::string piece;
        for (int at = 0; at < size;) {
            // The last piece is cut to what is left: 150000 bytes come as 65536, 65536 and 18928.
            // For an empty blob, take is not called.
            piece.resize(static_cast<std::size_t>(std::min(size - at, 64 * 1024)));
            const int read = sqlite3_blob_read(blob, piece.data(), static_cast<int>(piece.size()), at);
            if (read != SQLITE_OK) {
                sqlite3_blob_close(blob);
                throw SQLite::Exception(db_.getHandle(), read);
            }
            take(piece);
            at += static_cast<int>(piece.size());
        }
        sqlite3_blob_close(blob);
    }

private:
    SQLite::Database& db_;
};

// Runs inside the transaction of edit_for_sync, so a throw half-way undoes the rows already
// written. The ids come back in the order of edit.inserts, so they can be matched by position.
std::vector<RecordId> apply(SQLite::Database& db, const SyncImage& image, const SyncEdit& edit) {
    std::map<std::string, ProfileId> owners;
    for (const StoredProfile& p : image.profiles) {
        owners.emplace(p.username, p.id);
    }
    SQLite::Statement add_profile(db, "INSERT INTO users (username, master_password) VALUES (?, ?)");
    for (const auto& [name, token] : edit.new_profiles) {
        bind_text(add_profile, 1, name);
        bind_token(add_profile, 2, token);
        add_profile.exec();
        add_profile.reset();
        // New profiles join the map before the insertions, which name their profile and not its
        // id.
        owners[name] = db.getLastInsertRowid();
    }
    // The owner must match too: an id that belongs to another profile is left alone, and one that
    // is gone deletes nothing.
    SQLite::Statement remove(db, "DELETE FROM records WHERE id = ? AND user_id = ?");
    for (const auto& [owner, id] : edit.deletes) {
        remove.bind(1, static_cast<std::int64_t>(id));
        remove.bind(2, static_cast<std::int64_t>(owner));
        remove.exec();
        remove.reset();
    }
    SQLite::Statement insert(
        db, "INSERT INTO records (user_id, service, username, password) VALUES (?, ?, ?, ?)");
    std::vector<RecordId> inserted;
    inserted.reserve(edit.inserts.size());
    for (const SyncEdit::Insert& in : edit.inserts) {
        const auto owner = owners.find(in.profile);
        if (owner == owners.end()) {
            throw VaultError("the sync names a profile that neither the vault holds nor it creates");
        }
        insert.bind(1, static_cast<std::int64_t>(owner->second));
        bind_text(insert, 2, in.record.service);
        bind_token(insert, 3, in.record.username_token);
        bind_token(insert, 4, in.record.password_token);
        insert.exec();
        insert.reset();
        inserted.push_back(db.getLastInsertRowid());
    }
    return inserted;
}

}  // namespace

// decide and seal run while the write lock is held, so other writers wait for them, and a throw
// from either leaves the vault and the blob as they were.
void VaultDatabase::edit_for_sync(const std::filesystem::path& side_file, const DecideSyncEdit& decide,
                                  const SealSyncEdit& seal, bool write) try {
    SQLite::Database& db = engine_->db;
    // A dry run creates nothing: no side file where there is none, no table in it.
    if (write) {
        create_side_file(side_file);
    }
    std::optional<Attached> attached;
    // ATTACH would create a missing file, as the connection was opened with OPEN_CREATE, so a dry
    // run attaches only one that exists.
    if (write || std::filesystem::exists(side_file)) {
        attached.emplace(db, side_file);
    }
    if (write) {
        // Made before the transaction, so it outlasts a rollback; SideBlob::present therefore
        // looks for the row as well.
        db.exec(
            "CREATE TABLE IF NOT EXISTS sync_side.sync_state (id INTEGER PRIMARY KEY CHECK (id = 1), "
            "state BLOB NOT NULL)");
    }
    // The vault and the blob are read once from end to end and a few pages written: small page caches
    // serve.
    db.exec("PRAGMA cache_size = -64");
    if (attached) {
        db.exec("PRAGMA sync_side.cache_size = -64");
    }
    SQLite::Transaction lock(db, kWriteLock);
    const bool have_tables = db.tableExists("users") && db.tableExists("records");
    SyncImage image = have_tables ? read_image(db) : SyncImage{};
    const SideBlob committed(db);
    // Null tells decide that there is no blob to read. The pointer is to a local object, so it
    // must not be kept after the call.
    const SyncEdit edit = decide(image, attached && SideBlob::present(db) ? &committed : nullptr);
    // The transaction is left uncommitted and so rolled back, then the side file is detached.
    if (!write) {
        return;
    }
    // The edit goes first: seal is given the ids of the new records, which exist only once they
    // are inserted.
    const std::string blob = seal(apply(db, image, edit));
    SQLite::Statement keep(db, "INSERT OR REPLACE INTO sync_side.sync_state (id, state) VALUES (1, ?)");
    bind_token(keep, 1, blob);
    keep.exec();
    lock.commit();
} catch (...) {
    rethrow_engine_failure();
}

// Reads through a connection of its own, not the vault's. A missing file, table or row and an
// engine failure all give nullopt, so the caller cannot tell them apart; a stored empty blob gives
// an empty string.
std::optional<std::string> VaultDatabase::peek_sync_blob(const std::filesystem::path& side_file) {
    if (!std::filesystem::exists(side_file)) {
        return std::nullopt;
    }
    try {
        SQLite::Database side(side_file.string(), SQLite::OPEN_READONLY);
        side.exec("PRAGMA cache_size = -128");  // one blob read once
        if (!side.tableExists("sync_state")) {
            return std::nullopt;
        }
        SQLite::Statement st(side, "SELECT state FROM sync_state WHERE id = 1");
        return st.executeStep() ? std::optional(column_bytes(st.getColumn(0))) : std::nullopt;
    } catch (const SQLite::Exception&) {
        return std::nullopt;
    }
}

}  // namespace vault
