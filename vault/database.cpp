#include "vault/database.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vault/database_engine.h"
#include "vault/errors.h"

namespace vault {

// Declared in the tests' support code only (tests/support/database_access.h): the engine's
// connection behind a VaultDatabase, for tests that look at the connection itself.
struct DatabaseEngineAccess {
    static SQLite::Database& connection(VaultDatabase& db) { return db.engine_->db; }
};
SQLite::Database& engine_connection(VaultDatabase& db) {
    return DatabaseEngineAccess::connection(db);
}

namespace {

DatabaseError::Kind kind_of(int engine_code) {
    using Kind = DatabaseError::Kind;
    switch (engine_code & 0xff) {  // the primary result code, whatever the extended one adds
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return Kind::Busy;
        case SQLITE_READONLY:
            return Kind::ReadOnly;
        case SQLITE_FULL:
            return Kind::Full;
        case SQLITE_CANTOPEN:
            return Kind::CannotOpen;
        case SQLITE_NOTADB:
            return Kind::NotADatabase;
        case SQLITE_CORRUPT:
            return Kind::Damaged;
        case SQLITE_IOERR:
            return Kind::InputOutput;
        default:
            return Kind::Other;
    }
}

}  // namespace

[[noreturn]] void rethrow_engine_failure() {
    try {
        throw;
    } catch (const SQLite::Exception& e) {
        throw DatabaseError(e.what(), kind_of(e.getErrorCode()));
    }
}

// The engine binds a null pointer as NULL, not as an empty BLOB, and an empty string_view may have
// one: give it a real, empty buffer so that an empty byte string never becomes a missing value.
void bind_token(SQLite::Statement& st, int index, std::string_view token) {
    static constexpr char kEmpty[1] = {};
    st.bind(index, token.data() ? token.data() : kEmpty, static_cast<int>(token.size()));
}

void bind_text(SQLite::Statement& st, int index, std::string_view text) {
    st.bind(index, std::string(text));
}

namespace {

// A token reads back as the same bytes whether the engine holds it as BLOB or as TEXT.
std::string read_bytes(const SQLite::Column& c) {
    const auto* data = static_cast<const char*>(c.getBlob());
    return data ? std::string(data, static_cast<std::size_t>(c.getBytes())) : std::string();
}

// The same into `out`, reusing its storage: a long listing allocates nothing per row.
void read_bytes_into(const SQLite::Column& c, std::string& out) {
    const auto* data = static_cast<const char*>(c.getBlob());
    out.assign(data ? data : "", data ? static_cast<std::size_t>(c.getBytes()) : 0);
}

// The write statements alone; the callers hold the transaction around them.
ProfileId run_profile_insertion(SQLite::Database& db, std::string_view username,
                                std::string_view master_password_token) {
    SQLite::Statement st(db, "INSERT INTO users (username, master_password) VALUES (?, ?)");
    bind_text(st, 1, username);
    bind_token(st, 2, master_password_token);
    st.exec();
    return db.getLastInsertRowid();
}

void run_record_update(SQLite::Database& db, RecordId id, ProfileId owner, std::string_view service,
                       std::string_view username_token, std::string_view password_token) {
    SQLite::Statement st(
        db, "UPDATE records SET service = ?, username = ?, password = ? WHERE id = ? AND user_id = ?");
    bind_text(st, 1, service);
    bind_token(st, 2, username_token);
    bind_token(st, 3, password_token);
    st.bind(4, static_cast<std::int64_t>(id));
    st.bind(5, static_cast<std::int64_t>(owner));
    st.exec();
}

void run_record_deletion(SQLite::Database& db, RecordId id, ProfileId owner) {
    SQLite::Statement st(db, "DELETE FROM records WHERE id = ? AND user_id = ?");
    st.bind(1, static_cast<std::int64_t>(id));
    st.bind(2, static_cast<std::int64_t>(owner));
    st.exec();
}

// The record insertion, for one record and for many.
constexpr char kRecordInsertion[] =
    "INSERT INTO records (user_id, service, username, password) VALUES (?, ?, ?, ?)";

}  // namespace

std::filesystem::path data_folder_path() {
    return ".data";
}

std::filesystem::path database_path() {
    return data_folder_path() / "vault.db";
}

void create_data_folder() {
    const auto folder = data_folder_path();
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0) {
        return;
    }
    // Owner only, like the key folder: under a lax umask others could replace or delete the vault.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw VaultError("cannot create the data folder " + folder.string() + ": " + std::strerror(errno));
    }
}

namespace {

// Where a chain of symbolic links starting at `file` ends: the first name that is not a link (it
// may not exist), relative links read from the folder of the link. Stops after as many links as
// the kernel follows; the engine then reports the loop.
std::filesystem::path link_target(std::filesystem::path file) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(file, error)))
            return file;
        const std::filesystem::path target = std::filesystem::read_symlink(file, error);
        if (error)
            return file;
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return file;
}

// The engine would create a missing database file 0644, readable by every account: it is made
// owner-only (0600) first, and the engine takes the empty file as a new database and gives its
// journal the same mode. Where the name is a link to a file not there yet (a vault kept on another
// disk, linked in before its first use), the file is created where the link points, as the engine
// would, and owner-only as well. An existing file keeps its mode; any failure is left for the
// engine to report.
const std::filesystem::path& create_private_if_missing(const std::filesystem::path& file) {
    const std::filesystem::path target = link_target(file);
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
    return file;
}

}  // namespace

VaultDatabase::VaultDatabase(const std::filesystem::path& file, int busy_timeout_ms) try
    : engine_(std::make_unique<Engine>(create_private_if_missing(file), busy_timeout_ms)) {
} catch (...) {
    rethrow_engine_failure();
}

VaultDatabase::~VaultDatabase() = default;
VaultDatabase::VaultDatabase(VaultDatabase&&) noexcept = default;
VaultDatabase& VaultDatabase::operator=(VaultDatabase&&) noexcept = default;

void VaultDatabase::create_users_table() try {
    engine_->db.exec(
        "CREATE TABLE IF NOT EXISTS users ("
        "id INTEGER PRIMARY KEY, "
        "username TEXT NOT NULL, "
        "master_password TEXT NOT NULL)");
} catch (...) {
    rethrow_engine_failure();
}

bool VaultDatabase::any_profile() try {
    SQLite::Statement st(engine_->db, "SELECT id FROM users");
    return st.executeStep();
} catch (...) {
    rethrow_engine_failure();
}

bool VaultDatabase::profile_exists(std::string_view username) try {
    SQLite::Statement st(engine_->db, "SELECT id FROM users WHERE username = ?");
    bind_text(st, 1, username);
    return st.executeStep();
} catch (...) {
    rethrow_engine_failure();
}

ProfileId VaultDatabase::insert_profile(std::string_view username,
                                        std::string_view master_password_token) try {
    SQLite::Transaction tx(engine_->db);
    const ProfileId id = run_profile_insertion(engine_->db, username, master_password_token);
    tx.commit();
    return id;
} catch (...) {
    rethrow_engine_failure();
}

std::optional<ProfileId> VaultDatabase::insert_profile_if_new(std::string_view username,
                                                              std::string_view master_password_token) try {
    SQLite::Transaction lock(engine_->db, kWriteLock);
    if (profile_exists(username)) {
        return std::nullopt;
    }
    const ProfileId id = run_profile_insertion(engine_->db, username, master_password_token);
    lock.commit();
    return id;
} catch (...) {
    rethrow_engine_failure();
}

std::optional<ProfileCredentials> VaultDatabase::lookup_profile_credentials(std::string_view username) try {
    SQLite::Statement st(engine_->db, "SELECT id, master_password FROM users WHERE username = ?");
    bind_text(st, 1, username);
    if (!st.executeStep()) {
        return std::nullopt;
    }
    return ProfileCredentials{st.getColumn(0).getInt64(), read_bytes(st.getColumn(1))};
} catch (...) {
    rethrow_engine_failure();
}

std::string VaultDatabase::lookup_profile_name(ProfileId id) try {
    SQLite::Statement st(engine_->db, "SELECT username FROM users WHERE id = ?");
    st.bind(1, static_cast<std::int64_t>(id));
    if (!st.executeStep()) {
        throw VaultError("the current profile is no longer in the vault database");
    }
    return read_bytes(st.getColumn(0));
} catch (...) {
    rethrow_engine_failure();
}

void VaultDatabase::create_records_table() try {
    engine_->db.exec(
        "CREATE TABLE IF NOT EXISTS records ("
        "id INTEGER PRIMARY KEY, "
        "user_id INTEGER NOT NULL, "
        "service TEXT NOT NULL, "
        "username TEXT NOT NULL, "
        "password TEXT NOT NULL)");
} catch (...) {
    rethrow_engine_failure();
}

RecordId VaultDatabase::insert_record(ProfileId owner, std::string_view service,
                                      std::string_view username_token, std::string_view password_token) try {
    SQLite::Transaction tx(engine_->db);
    SQLite::Statement st(engine_->db, kRecordInsertion);
    st.bind(1, static_cast<std::int64_t>(owner));
    bind_text(st, 2, service);
    bind_token(st, 3, username_token);
    bind_token(st, 4, password_token);
    st.exec();
    const RecordId id = engine_->db.getLastInsertRowid();
    tx.commit();
    return id;
} catch (...) {
    rethrow_engine_failure();
}

void VaultDatabase::for_each_record(ProfileId owner,
                                    const std::function<void(const StoredRecord&)>& visit) try {
    // Until the first record is saved there is no records table: that is an empty list, and
    // listing must not create the table.
    if (!engine_->db.tableExists("records")) {
        return;
    }
    SQLite::Statement st(engine_->db,
                         "SELECT id, service, username, password FROM records WHERE user_id = ?");
    st.bind(1, static_cast<std::int64_t>(owner));
    StoredRecord record;
    while (st.executeStep()) {
        record.id = st.getColumn(0).getInt64();
        read_bytes_into(st.getColumn(1), record.service);
        read_bytes_into(st.getColumn(2), record.username_token);
        read_bytes_into(st.getColumn(3), record.password_token);
        visit(record);
    }
} catch (...) {
    rethrow_engine_failure();
}

void VaultDatabase::for_each_service(ProfileId owner,
                                     const std::function<void(RecordId, const std::string&)>& visit) try {
    if (!engine_->db.tableExists("records")) {
        return;
    }
    SQLite::Statement st(engine_->db, "SELECT id, service FROM records WHERE user_id = ? ORDER BY id");
    st.bind(1, static_cast<std::int64_t>(owner));
    std::string service;
    while (st.executeStep()) {
        read_bytes_into(st.getColumn(1), service);
        visit(st.getColumn(0).getInt64(), service);
    }
} catch (...) {
    rethrow_engine_failure();
}

std::optional<StoredRecord> VaultDatabase::lookup_record(RecordId id, ProfileId owner) try {
    SQLite::Statement st(engine_->db,
                         "SELECT service, username, password FROM records WHERE id = ? AND user_id = ?");
    st.bind(1, static_cast<std::int64_t>(id));
    st.bind(2, static_cast<std::int64_t>(owner));
    if (!st.executeStep()) {
        return std::nullopt;
    }
    return StoredRecord{id, read_bytes(st.getColumn(0)), read_bytes(st.getColumn(1)),
                        read_bytes(st.getColumn(2))};
} catch (...) {
    rethrow_engine_failure();
}

void VaultDatabase::update_record(RecordId id, ProfileId owner, std::string_view service,
                                  std::string_view username_token, std::string_view password_token) try {
    SQLite::Transaction tx(engine_->db);
    run_record_update(engine_->db, id, owner, service, username_token, password_token);
    tx.commit();
} catch (...) {
    rethrow_engine_failure();
}

void VaultDatabase::delete_record(RecordId id, ProfileId owner) try {
    SQLite::Transaction tx(engine_->db);
    run_record_deletion(engine_->db, id, owner);
    tx.commit();
} catch (...) {
    rethrow_engine_failure();
}

bool VaultDatabase::update_record_if_unchanged(RecordId id, ProfileId owner, const RecordMatch& unchanged,
                                               std::string_view service, std::string_view username_token,
                                               std::string_view password_token) try {
    SQLite::Transaction lock(engine_->db, kWriteLock);
    const auto stored = lookup_record(id, owner);
    if (!stored || !unchanged(*stored)) {
        return false;
    }
    run_record_update(engine_->db, id, owner, service, username_token, password_token);
    lock.commit();
    return true;
} catch (...) {
    rethrow_engine_failure();
}

bool VaultDatabase::delete_record_if_unchanged(RecordId id, ProfileId owner,
                                               const RecordMatch& unchanged) try {
    SQLite::Transaction lock(engine_->db, kWriteLock);
    const auto stored = lookup_record(id, owner);
    if (!stored || !unchanged(*stored)) {
        return false;
    }
    run_record_deletion(engine_->db, id, owner);
    lock.commit();
    return true;
} catch (...) {
    rethrow_engine_failure();
}

std::size_t VaultDatabase::insert_records(ProfileId owner, const ChooseNewRecords& choose) try {
    SQLite::Database& db = engine_->db;
    SQLite::Transaction tx(db, kWriteLock);
    create_records_table();
    std::vector<StoredRecord> stored;
    for_each_record(owner, [&stored](const StoredRecord& record) { stored.push_back(record); });
    const std::vector<NewRecord> rows = choose(stored);
    SQLite::Statement st(db, kRecordInsertion);
    for (const NewRecord& row : rows) {
        st.bind(1, static_cast<std::int64_t>(owner));
        bind_text(st, 2, row.service);
        bind_token(st, 3, row.username_token);
        bind_token(st, 4, row.password_token);
        st.exec();
        st.reset();
    }
    tx.commit();
    return rows.size();
} catch (...) {
    rethrow_engine_failure();
}

void VaultDatabase::for_each_profile(const std::function<void(const StoredProfile&)>& visit) try {
    if (!engine_->db.tableExists("users")) {
        return;
    }
    SQLite::Statement st(engine_->db, "SELECT id, username, master_password FROM users ORDER BY id");
    while (st.executeStep()) {
        visit({st.getColumn(0).getInt64(), read_bytes(st.getColumn(1)), read_bytes(st.getColumn(2))});
    }
} catch (...) {
    rethrow_engine_failure();
}

void VaultDatabase::for_each_record_of_any_owner(
    const std::function<void(ProfileId owner, const StoredRecord&)>& visit) try {
    if (!engine_->db.tableExists("records")) {
        return;
    }
    SQLite::Statement st(engine_->db,
                         "SELECT id, user_id, service, username, password FROM records ORDER BY id");
    while (st.executeStep()) {
        visit(st.getColumn(1).getInt64(), {st.getColumn(0).getInt64(), read_bytes(st.getColumn(2)),
                                           read_bytes(st.getColumn(3)), read_bytes(st.getColumn(4))});
    }
} catch (...) {
    rethrow_engine_failure();
}

std::vector<std::string> VaultDatabase::integrity_check() try {
    std::vector<std::string> findings;
    SQLite::Statement st(engine_->db, "PRAGMA integrity_check");
    while (st.executeStep()) {
        findings.push_back(read_bytes(st.getColumn(0)));
    }
    return findings;
} catch (...) {
    rethrow_engine_failure();
}

}  // namespace vault
