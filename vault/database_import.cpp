// The two-step import of VaultDatabase: prepared outside any lock, inserted under a short one.

#include <SQLiteCpp/Exception.h>

#include "vault/database.h"
#include "vault/database_engine.h"

namespace vault {
namespace {

// Stored records are read this many at a time, so no read holds the vault's shared lock for long:
// while it is held, no other program can commit.
constexpr int kReadPiece = 2048;

// Changes whenever another connection has committed to the vault since this one last looked.
VaultDatabase::ChangeMark data_version(SQLite::Database& db) {
    return db.execAndGet("PRAGMA data_version").getInt64();
}

void create_staging_table(SQLite::Database& db) {
    // Large pages for the temporary database, made with its first table: the insertion reads fewer.
    // Its cache is large enough for the index of the tags of a million rows, which the staging
    // looks up in random order; beyond that it reads the temporary file, not more memory.
    db.exec("PRAGMA temp.page_size = 65536");
    db.exec("PRAGMA temp.cache_size = -32768");
    db.exec(
        "CREATE TEMP TABLE IF NOT EXISTS import_staged (seq INTEGER PRIMARY KEY, tag BLOB NOT NULL UNIQUE, "
        "held INTEGER NOT NULL, service TEXT, username BLOB, password BLOB)");
}

std::string column_bytes(const SQLite::Column& c) {
    const auto* data = static_cast<const char*>(c.getBlob());
    return data ? std::string(data, static_cast<std::size_t>(c.getBytes())) : std::string();
}

}  // namespace

VaultDatabase::ChangeMark VaultDatabase::read_records_marked(
    ProfileId owner, const std::function<void(const StoredRecord&)>& visit) try {
    SQLite::Database& db = engine_->db;
    const ChangeMark mark = data_version(db);
    if (!db.tableExists("records")) {
        return mark;
    }
    SQLite::Statement st(db,
                         "SELECT id, service, username, password FROM records WHERE user_id = ? AND id > ? "
                         "ORDER BY id LIMIT ?");
    RecordId after = std::numeric_limits<RecordId>::min();
    for (int read = kReadPiece; read == kReadPiece;) {
        st.bind(1, static_cast<std::int64_t>(owner));
        st.bind(2, static_cast<std::int64_t>(after));
        st.bind(3, kReadPiece);
        std::vector<StoredRecord> piece;  // handed over once the statement has let the lock go
        while (st.executeStep()) {
            piece.push_back({st.getColumn(0).getInt64(), column_bytes(st.getColumn(1)),
                             column_bytes(st.getColumn(2)), column_bytes(st.getColumn(3))});
        }
        st.reset();
        read = static_cast<int>(piece.size());
        for (const StoredRecord& record : piece) {
            visit(record);
            after = record.id;
        }
    }
    return mark;
} catch (...) {
    rethrow_engine_failure();
}

void VaultDatabase::finish_staging() try {
    create_staging_table(engine_->db);
    if (engine_->staging) {
        engine_->db.exec("COMMIT");  // the temporary database's alone
        engine_->staging = false;
    }
} catch (...) {
    rethrow_engine_failure();
}

std::optional<std::size_t> VaultDatabase::insert_staged(ProfileId owner, ChangeMark mark,
                                                        const Reconcile& reconcile) try {
    SQLite::Database& db = engine_->db;
    finish_staging();
    SQLite::Transaction lock(db, kWriteLock);
    const ChangeMark now = data_version(db);
    if (now != mark && !reconcile(now)) {
        lock.commit();  // the staged rows' changes alone: the vault is as it was
        return std::nullopt;
    }
    create_records_table();
    SQLite::Statement st(db,
                         "INSERT INTO main.records (user_id, service, username, password) "
                         "SELECT ?, service, username, password FROM temp.import_staged WHERE held = 0 "
                         "ORDER BY seq");
    st.bind(1, static_cast<std::int64_t>(owner));
    const int inserted = st.exec();
    lock.commit();
    return static_cast<std::size_t>(inserted);
} catch (...) {
    rethrow_engine_failure();
}

void VaultDatabase::clear_staged() try {
    engine_->stage.reset();
    if (engine_->staging) {
        engine_->staging = false;
        engine_->db.exec("ROLLBACK");
    }
    engine_->db.exec("DROP TABLE IF EXISTS temp.import_staged");
} catch (...) {
    rethrow_engine_failure();
}

}  // namespace vault
