// The vault database: schema, storage classes as any SQLite tool sees them, id assignment, exact
// name comparison, listing order, owner scoping, transactions (rollback of a failed write, a locked
// database), and files that are not databases. Everything is checked in the file through a second,
// independent connection.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "support/database_access.h"
#include "support/vault_fixture.h"
#include "vault/database.h"
#include "vault/errors.h"

namespace fs = std::filesystem;
using vault::StoredRecord;
using vault::VaultDatabase;

namespace {

unsigned mode_of(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFFFFF;
}

// A token-like byte string; the database stores whatever bytes it is given.
std::string tok(const std::string& tag) {
    return "gAAAAAB" + tag + std::string(100 - 7 - tag.size(), 'x');
}

// Rows of a query on an independent connection, every column as text.
std::vector<std::vector<std::string>> query(const fs::path& file, const std::string& sql) {
    SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
    SQLite::Statement st(db, sql);
    std::vector<std::vector<std::string>> rows;
    while (st.executeStep()) {
        std::vector<std::string> row;
        for (int i = 0; i < st.getColumnCount(); ++i) {
            const SQLite::Column c = st.getColumn(i);
            if (c.isNull()) {
                row.push_back("<null>");
            } else {
                const auto* p = static_cast<const char*>(c.getBlob());
                row.emplace_back(p ? std::string(p, std::size_t(c.getBytes())) : std::string());
            }
        }
        rows.push_back(row);
    }
    return rows;
}

std::string scalar(const fs::path& file, const std::string& sql) {
    const auto rows = query(file, sql);
    return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
}

using Table = std::vector<std::vector<std::string>>;

QString show(const Table& t) {
    QStringList lines;
    for (const auto& r : t) {
        QStringList cells;
        for (const auto& c : r)
            cells << QString::fromStdString(c);
        lines << cells.join('|');
    }
    return lines.join('\n');
}

#define COMPARE_TABLE(actual, expected)                                        \
    do {                                                                       \
        const Table a_ = (actual);                                             \
        const Table e_ = (expected);                                           \
        if (a_ != e_)                                                          \
            QFAIL(qPrintable("got\n" + show(a_) + "\nexpected\n" + show(e_))); \
    } while (false)

std::vector<vault::RecordId> ids(const std::vector<StoredRecord>& records) {
    std::vector<vault::RecordId> out;
    for (const auto& r : records)
        out.push_back(r.id);
    return out;
}

}  // namespace

class TestDatabase : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    fs::path file_;

private slots:
    void init() {
        static int n = 0;
        file_ = fs::path(dir_.path().toStdString()) / ("vault-" + std::to_string(++n) + ".db");
    }

    void new_file_and_empty_users_table() {
        QVERIFY(!fs::exists(file_));
        {
            VaultDatabase db(file_);
            db.create_users_table();
            QVERIFY(!db.any_profile());
        }
        QVERIFY(fs::exists(file_));
        COMPARE_TABLE(query(file_, "SELECT type, name FROM sqlite_master ORDER BY name"),
                      (Table{{"table", "users"}}));
        QCOMPARE(scalar(file_, "SELECT count(*) FROM users"), std::string("0"));
    }

    void schema() {
        {
            VaultDatabase db(file_);
            db.create_users_table();
            db.create_records_table();
        }
        // cid, name, declared type, NOT NULL, default, primary key
        COMPARE_TABLE(query(file_, "PRAGMA table_info(users)"),
                      (Table{{"0", "id", "INTEGER", "0", "<null>", "1"},
                             {"1", "username", "TEXT", "1", "<null>", "0"},
                             {"2", "master_password", "TEXT", "1", "<null>", "0"}}));
        COMPARE_TABLE(query(file_, "PRAGMA table_info(records)"),
                      (Table{{"0", "id", "INTEGER", "0", "<null>", "1"},
                             {"1", "user_id", "INTEGER", "1", "<null>", "0"},
                             {"2", "service", "TEXT", "1", "<null>", "0"},
                             {"3", "username", "TEXT", "1", "<null>", "0"},
                             {"4", "password", "TEXT", "1", "<null>", "0"}}));
        // nothing else: no index (an INTEGER PRIMARY KEY is the row id, not an index), no trigger,
        // no view, no AUTOINCREMENT (which would add sqlite_sequence), no foreign key
        COMPARE_TABLE(query(file_, "SELECT type, name FROM sqlite_master ORDER BY name"),
                      (Table{{"table", "records"}, {"table", "users"}}));
        QCOMPARE(scalar(file_, "SELECT count(*) FROM sqlite_master WHERE sql LIKE '%AUTOINCREMENT%'"),
                 std::string("0"));
        QCOMPARE(scalar(file_,
                        "SELECT count(*) FROM sqlite_master WHERE sql LIKE '%UNIQUE%' OR sql LIKE "
                        "'%DEFAULT%' OR sql LIKE '%REFERENCES%'"),
                 std::string("0"));
        QVERIFY(query(file_, "PRAGMA foreign_key_list(records)").empty());
        QVERIFY(query(file_, "PRAGMA index_list(users)").empty());
        QVERIFY(query(file_, "PRAGMA index_list(records)").empty());
        // the engine's defaults: UTF-8, a rollback journal
        QCOMPARE(scalar(file_, "PRAGMA encoding"), std::string("UTF-8"));
        QCOMPARE(scalar(file_, "PRAGMA journal_mode"), std::string("delete"));
    }

    void table_creation_keeps_existing_tables() {
        {
            SQLite::Database raw(file_.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            raw.exec(
                "CREATE TABLE users (id INTEGER PRIMARY KEY, username TEXT NOT NULL, "
                "master_password TEXT NOT NULL, extra TEXT)");
            raw.exec("INSERT INTO users VALUES (7, 'old', 'tok', 'e')");
        }
        VaultDatabase db(file_);
        db.create_users_table();
        db.create_users_table();
        QCOMPARE(query(file_, "PRAGMA table_info(users)").size(), std::size_t(4));
        QVERIFY(db.profile_exists("old"));
        db.create_records_table();
        const auto r = db.insert_record(7, "s", tok("u"), tok("p"));
        db.create_records_table();
        QCOMPARE(db.lookup_record(r, 7).value().service, std::string("s"));
    }

    void storage_classes() {
        VaultDatabase db(file_);
        db.create_users_table();
        const auto owner = db.insert_profile("alice", tok("master"));
        db.create_records_table();
        db.insert_record(owner, "example.com", tok("user"), tok("pass"));
        COMPARE_TABLE(query(file_, "SELECT typeof(id), typeof(username), typeof(master_password) FROM users"),
                      (Table{{"integer", "text", "blob"}}));
        COMPARE_TABLE(query(file_,
                            "SELECT typeof(id), typeof(user_id), typeof(service), typeof(username), "
                            "typeof(password) FROM records"),
                      (Table{{"integer", "integer", "text", "blob", "blob"}}));
        COMPARE_TABLE(query(file_, "SELECT id, username, master_password FROM users"),
                      (Table{{"1", "alice", tok("master")}}));
        COMPARE_TABLE(query(file_, "SELECT id, user_id, service, username, password FROM records"),
                      (Table{{"1", "1", "example.com", tok("user"), tok("pass")}}));
    }

    // A TEXT column turns numbers into text, but texts bound as text stay exactly what they were.
    void digit_texts_stay_text() {
        VaultDatabase db(file_);
        db.create_users_table();
        const auto owner = db.insert_profile("0123", "0042");
        db.create_records_table();
        db.insert_record(owner, "007", "1e5", "00");
        COMPARE_TABLE(query(file_,
                            "SELECT typeof(username), username, typeof(master_password), master_password "
                            "FROM users"),
                      (Table{{"text", "0123", "blob", "0042"}}));
        COMPARE_TABLE(query(file_,
                            "SELECT typeof(service), service, typeof(username), username, "
                            "typeof(password), password FROM records"),
                      (Table{{"text", "007", "blob", "1e5", "blob", "00"}}));
        QVERIFY(db.profile_exists("0123"));
        QVERIFY(!db.profile_exists("123"));
        QCOMPARE(list_records(db, owner).at(0).service, std::string("007"));
    }

    // Empty values are empty text or an empty byte string, never a missing value.
    void empty_values_are_not_null() {
        VaultDatabase db(file_);
        db.create_users_table();
        const auto owner = db.insert_profile("", std::string_view{});
        db.create_records_table();
        const auto r = db.insert_record(owner, std::string_view{}, std::string_view{}, "");
        COMPARE_TABLE(query(file_,
                            "SELECT typeof(username), length(username), typeof(master_password), "
                            "length(master_password) FROM users"),
                      (Table{{"text", "0", "blob", "0"}}));
        COMPARE_TABLE(query(file_, "SELECT typeof(service), typeof(username), typeof(password) FROM records"),
                      (Table{{"text", "blob", "blob"}}));
        QVERIFY(db.profile_exists(""));
        QCOMPARE(db.lookup_profile_credentials("").value().master_password_token, std::string());
        db.update_record(r, owner, "", std::string_view{}, std::string_view{});
        COMPARE_TABLE(query(file_, "SELECT typeof(service), typeof(username), typeof(password) FROM records"),
                      (Table{{"text", "blob", "blob"}}));
        const auto rec = db.lookup_record(r, owner).value();
        QVERIFY(rec.service.empty() && rec.username_token.empty() && rec.password_token.empty());
    }

    void bytes_round_trip() {
        VaultDatabase db(file_);
        db.create_users_table();
        static constexpr char kWeird[] = "a\0b\xff\n'\"; DROP TABLE users; --";
        const std::string weird(kWeird, sizeof kWeird - 1);
        QCOMPARE(weird.size(), std::size_t(29));
        const std::string name = "na\xc3\xafve \xf0\x9f\x94\x91 '; --";
        const auto owner = db.insert_profile(name, weird);
        db.create_records_table();
        const auto r = db.insert_record(owner, name, weird, weird);
        QCOMPARE(db.lookup_profile_credentials(name).value().master_password_token, weird);
        QCOMPARE(db.lookup_profile_name(owner), name);
        const auto rec = db.lookup_record(r, owner).value();
        QCOMPARE(rec.service, name);
        QCOMPARE(rec.username_token, weird);
        QCOMPARE(rec.password_token, weird);
        QCOMPARE(scalar(file_, "SELECT count(*) FROM users"), std::string("1"));
    }

    void profile_ids_and_lookups() {
        VaultDatabase db(file_);
        db.create_users_table();
        QVERIFY(!db.any_profile());
        QVERIFY(!db.lookup_profile_credentials("alice").has_value());
        QCOMPARE(db.insert_profile("alice", tok("a")), vault::ProfileId(1));
        QVERIFY(db.any_profile());
        QCOMPARE(db.insert_profile("bob", tok("b")), vault::ProfileId(2));
        const auto bob = db.lookup_profile_credentials("bob").value();
        QCOMPARE(bob.id, vault::ProfileId(2));
        QCOMPARE(bob.master_password_token, tok("b"));
        QCOMPARE(db.lookup_profile_name(1), std::string("alice"));
        QCOMPARE(db.lookup_profile_name(2), std::string("bob"));
    }

    void missing_profile_name_fails() {
        VaultDatabase db(file_);
        db.create_users_table();
        QVERIFY_THROWS_EXCEPTION(vault::VaultError, db.lookup_profile_name(1));
        db.insert_profile("alice", tok("a"));
        QVERIFY_THROWS_EXCEPTION(vault::VaultError, db.lookup_profile_name(2));
        QVERIFY_THROWS_EXCEPTION(vault::VaultError, db.lookup_profile_name(0));
        QVERIFY_THROWS_EXCEPTION(vault::VaultError, db.lookup_profile_name(-1));
    }

    void names_compare_exactly_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("asked");
        QTest::newRow("case") << QByteArray("Alice") << QByteArray("alice");
        QTest::newRow("upper") << QByteArray("alice") << QByteArray("ALICE");
        QTest::newRow("trailing space") << QByteArray("alice") << QByteArray("alice ");
        QTest::newRow("stored trailing space") << QByteArray("alice ") << QByteArray("alice");
        QTest::newRow("leading space") << QByteArray("alice") << QByteArray(" alice");
        QTest::newRow("prefix") << QByteArray("alice") << QByteArray("alic");
        QTest::newRow("like pattern") << QByteArray("alice") << QByteArray("al%");
        QTest::newRow("unicode case") << QByteArray("\xc3\x89mile") << QByteArray("\xc3\xa9mile");
        QTest::newRow("normalisation") << QByteArray("\xc3\xa9") << QByteArray("e\xcc\x81");
        QTest::newRow("empty vs space") << QByteArray("") << QByteArray(" ");
    }
    void names_compare_exactly() {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, asked);
        const std::string s = stored.toStdString();
        const std::string a = asked.toStdString();
        VaultDatabase db(file_);
        db.create_users_table();
        const auto id_s = db.insert_profile(s, tok("s"));
        QVERIFY(db.profile_exists(s));
        QVERIFY(!db.profile_exists(a));
        QVERIFY(!db.lookup_profile_credentials(a).has_value());
        // both may exist side by side and each finds its own
        const auto id_a = db.insert_profile(a, tok("a"));
        QCOMPARE(db.lookup_profile_credentials(s).value().id, id_s);
        QCOMPARE(db.lookup_profile_credentials(a).value().id, id_a);
        QCOMPARE(db.lookup_profile_credentials(a).value().master_password_token, tok("a"));
    }

    void record_ids_reuse_and_gaps() {
        VaultDatabase db(file_);
        db.create_records_table();
        QCOMPARE(db.insert_record(1, "a", tok("1"), tok("1")), vault::RecordId(1));
        QCOMPARE(db.insert_record(2, "b", tok("2"), tok("2")), vault::RecordId(2));  // shared across owners
        QCOMPARE(db.insert_record(1, "c", tok("3"), tok("3")), vault::RecordId(3));
        db.delete_record(3, 1);  // the largest id: given again
        QCOMPARE(db.insert_record(1, "d", tok("4"), tok("4")), vault::RecordId(3));
        db.delete_record(1, 1);  // below the largest: stays a gap
        QCOMPARE(db.insert_record(1, "e", tok("5"), tok("5")), vault::RecordId(4));
        COMPARE_TABLE(query(file_, "SELECT id, user_id, service FROM records"),
                      (Table{{"2", "2", "b"}, {"3", "1", "d"}, {"4", "1", "e"}}));
        // all deleted: the next is 1 again
        db.delete_record(2, 2);
        db.delete_record(3, 1);
        db.delete_record(4, 1);
        QCOMPARE(db.insert_record(1, "f", tok("6"), tok("6")), vault::RecordId(1));
    }

    void listing_per_owner_in_id_order() {
        VaultDatabase db(file_);
        QVERIFY(list_records(db, 1).empty());
        db.create_records_table();
        QVERIFY(list_records(db, 1).empty());
        for (int i = 0; i < 10; ++i)
            db.insert_record(i % 3 == 0 ? 2 : 1, "s" + std::to_string(i), tok("u"), tok("p"));
        // edit the first and delete one in the middle: the order stays ascending id, ids stay
        db.update_record(2, 1, "edited", tok("u2"), tok("p2"));
        db.delete_record(5, 1);
        const auto one = list_records(db, 1);
        QCOMPARE(ids(one), (std::vector<vault::RecordId>{2, 3, 6, 8, 9}));
        QCOMPARE(one[0].service, std::string("edited"));
        QCOMPARE(one[0].username_token, tok("u2"));
        QCOMPARE(one[0].password_token, tok("p2"));
        QCOMPARE(one[1].service, std::string("s2"));
        QCOMPARE(ids(list_records(db, 2)), (std::vector<vault::RecordId>{1, 4, 7, 10}));
        QVERIFY(list_records(db, 3).empty());
        QVERIFY(list_records(db, 0).empty());
    }

    void owner_scoping() {
        VaultDatabase db(file_);
        db.create_records_table();
        const auto mine = db.insert_record(1, "mine", tok("u1"), tok("p1"));
        const auto theirs = db.insert_record(2, "theirs", tok("u2"), tok("p2"));
        const Table before = query(file_, "SELECT * FROM records");

        QVERIFY(!db.lookup_record(theirs, 1).has_value());
        db.update_record(theirs, 1, "hijacked", tok("x"), tok("x"));
        db.delete_record(theirs, 1);
        COMPARE_TABLE(query(file_, "SELECT * FROM records"), before);

        // ids that match nothing: no failure, no change
        QVERIFY(!db.lookup_record(99, 1).has_value());
        db.update_record(99, 1, "x", tok("x"), tok("x"));
        db.delete_record(99, 1);
        COMPARE_TABLE(query(file_, "SELECT * FROM records"), before);

        // the owner's own operations work, and keep id and owner
        const auto rec = db.lookup_record(mine, 1).value();
        QCOMPARE(rec.id, mine);
        QCOMPARE(rec.service, std::string("mine"));
        QCOMPARE(rec.username_token, tok("u1"));
        QCOMPARE(rec.password_token, tok("p1"));
        db.update_record(mine, 1, "renamed", tok("u3"), tok("p3"));
        COMPARE_TABLE(
            query(file_, "SELECT id, user_id, service, username, password FROM records"),
            (Table{{"1", "1", "renamed", tok("u3"), tok("p3")}, {"2", "2", "theirs", tok("u2"), tok("p2")}}));
        db.delete_record(mine, 1);
        COMPARE_TABLE(query(file_, "SELECT id FROM records"), (Table{{"2"}}));
    }

    // The writes that must find the record as a row showed it, or the name free: they write only
    // then, and report whether they did.
    void conditional_writes_write_only_what_was_checked() {
        VaultDatabase db(file_);
        db.create_users_table();
        db.create_records_table();
        const auto mine = db.insert_record(1, "mine", tok("u1"), tok("p1"));
        const auto theirs = db.insert_record(2, "theirs", tok("u2"), tok("p2"));
        std::vector<StoredRecord> seen;
        auto answer = [&seen](bool unchanged) {
            return [&seen, unchanged](const StoredRecord& r) {
                seen.push_back(r);
                return unchanged;
            };
        };
        const Table before = query(file_, "SELECT * FROM records");

        // Changed since shown, gone, or another profile's: nothing written, and false.
        QVERIFY(!db.update_record_if_unchanged(mine, 1, answer(false), "x", tok("x"), tok("x")));
        QVERIFY(!db.delete_record_if_unchanged(mine, 1, answer(false)));
        QCOMPARE(seen.size(), std::size_t(2));
        QCOMPARE(seen[0].id, mine);
        QCOMPARE(seen[0].service, std::string("mine"));
        QCOMPARE(seen[0].username_token, tok("u1"));
        QCOMPARE(seen[0].password_token, tok("p1"));
        QVERIFY(!db.update_record_if_unchanged(99, 1, answer(true), "x", tok("x"), tok("x")));
        QVERIFY(!db.delete_record_if_unchanged(theirs, 1, answer(true)));
        QCOMPARE(seen.size(), std::size_t(2));  // nothing found, nothing to compare
        COMPARE_TABLE(query(file_, "SELECT * FROM records"), before);

        QVERIFY(db.update_record_if_unchanged(mine, 1, answer(true), "renamed", tok("u3"), tok("p3")));
        COMPARE_TABLE(
            query(file_, "SELECT id, user_id, service, username, password FROM records"),
            (Table{{"1", "1", "renamed", tok("u3"), tok("p3")}, {"2", "2", "theirs", tok("u2"), tok("p2")}}));
        QVERIFY(db.delete_record_if_unchanged(mine, 1, answer(true)));
        COMPARE_TABLE(query(file_, "SELECT id FROM records"), (Table{{"2"}}));

        const auto alice = db.insert_profile_if_new("alice", tok("a"));
        QVERIFY(alice.has_value());
        QVERIFY(!db.insert_profile_if_new("alice", tok("again")).has_value());
        QVERIFY(db.insert_profile_if_new("Alice", tok("b")).has_value());
        COMPARE_TABLE(query(file_, "SELECT id, username, master_password FROM users"),
                      (Table{{std::to_string(*alice), "alice", tok("a")}, {"2", "Alice", tok("b")}}));

        // A comparison that fails ends the write with nothing written and no transaction left open.
        auto fails = [](const StoredRecord&) -> bool { throw vault::InvalidToken(); };
        QVERIFY_THROWS_EXCEPTION(vault::InvalidToken, db.delete_record_if_unchanged(theirs, 2, fails));
        QVERIFY(sqlite3_get_autocommit(raw(db).getHandle()) != 0);
        COMPARE_TABLE(query(file_, "SELECT id FROM records"), (Table{{"2"}}));
    }

    void listing_without_records_table_creates_nothing() {
        {
            VaultDatabase db(file_);
            db.create_users_table();
            db.insert_profile("alice", tok("a"));
            QVERIFY(list_records(db, 1).empty());
            QVERIFY(list_records(db, 1).empty());
        }
        COMPARE_TABLE(query(file_, "SELECT name FROM sqlite_master"), (Table{{"users"}}));
    }

    void tokens_stored_as_text_read_back() {
        {
            SQLite::Database raw(file_.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            raw.exec(
                "CREATE TABLE users (id INTEGER PRIMARY KEY, username TEXT NOT NULL, master_password TEXT "
                "NOT NULL)");
            raw.exec(
                "CREATE TABLE records (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, service TEXT NOT "
                "NULL, "
                "username TEXT NOT NULL, password TEXT NOT NULL)");
            raw.exec("INSERT INTO users VALUES (1, 'alice', '" + tok("m") + "')");
            raw.exec("INSERT INTO records VALUES (1, 1, 'svc', '" + tok("u") + "', '" + tok("p") + "')");
            raw.exec("INSERT INTO records VALUES (2, 1, 'svc2', CAST(X'6742' AS TEXT), '')");
        }
        COMPARE_TABLE(query(file_, "SELECT typeof(master_password) FROM users"), (Table{{"text"}}));
        COMPARE_TABLE(query(file_, "SELECT typeof(username), typeof(password) FROM records"),
                      (Table{{"text", "text"}, {"text", "text"}}));
        VaultDatabase db(file_);
        QCOMPARE(db.lookup_profile_credentials("alice").value().master_password_token, tok("m"));
        const auto list = list_records(db, 1);
        QCOMPARE(list.size(), std::size_t(2));
        QCOMPARE(list[0].username_token, tok("u"));
        QCOMPARE(list[0].password_token, tok("p"));
        QCOMPARE(list[1].username_token, std::string("gB"));
        QCOMPARE(list[1].password_token, std::string());
        const auto rec = db.lookup_record(1, 1).value();
        QCOMPARE(rec.username_token, tok("u"));
        QCOMPARE(rec.password_token, tok("p"));
    }

    // A write that fails before its commit leaves nothing: a trigger that fails after the row went in
    // (RAISE(FAIL) keeps the statement's own changes) shows that the transaction, not the statement,
    // is what gets undone.
    void failed_write_is_rolled_back() {
        VaultDatabase db(file_);
        db.create_users_table();
        db.create_records_table();
        const auto r = db.insert_record(1, "kept", tok("u"), tok("p"));
        raw(db).exec("CREATE TRIGGER no_insert AFTER INSERT ON records BEGIN SELECT RAISE(FAIL, 'no'); END");
        raw(db).exec("CREATE TRIGGER no_update AFTER UPDATE ON records BEGIN SELECT RAISE(FAIL, 'no'); END");
        raw(db).exec("CREATE TRIGGER no_delete AFTER DELETE ON records BEGIN SELECT RAISE(FAIL, 'no'); END");
        raw(db).exec("CREATE TRIGGER no_profile AFTER INSERT ON users BEGIN SELECT RAISE(FAIL, 'no'); END");
        const Table records = query(file_, "SELECT * FROM records");
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, db.insert_record(1, "new", tok("u"), tok("p")));
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, db.update_record(r, 1, "changed", tok("x"), tok("x")));
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, db.delete_record(r, 1));
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, db.insert_profile("bob", tok("b")));
        // no transaction left open on the connection, and nothing changed in the file
        QVERIFY(sqlite3_get_autocommit(raw(db).getHandle()) != 0);
        COMPARE_TABLE(query(file_, "SELECT * FROM records"), records);
        QCOMPARE(scalar(file_, "SELECT count(*) FROM users"), std::string("0"));
        QVERIFY(!db.profile_exists("bob"));
        // the connection still works
        raw(db).exec("DROP TRIGGER no_insert");
        QCOMPARE(db.insert_record(1, "after", tok("u"), tok("p")), vault::RecordId(2));
    }

    void busy_timeout_defaults_to_five_seconds() {
        VaultDatabase db(file_);
        QCOMPARE(raw(db).execAndGet("PRAGMA busy_timeout").getInt(), 5000);
        QCOMPARE(VaultDatabase::kBusyTimeoutMs, 5000);
        VaultDatabase quick(file_, 200);
        QCOMPARE(raw(quick).execAndGet("PRAGMA busy_timeout").getInt(), 200);
    }

    void locked_database_fails_after_timeout() {
        {
            VaultDatabase setup(file_);
            setup.create_users_table();
            setup.create_records_table();
            setup.insert_record(1, "first", tok("u"), tok("p"));
        }
        SQLite::Database other(file_.string(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN IMMEDIATE");
        VaultDatabase db(file_, 200);
        QElapsedTimer timer;
        timer.start();
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, db.insert_record(1, "blocked", tok("u"), tok("p")));
        const qint64 waited = timer.elapsed();
        QVERIFY2(waited >= 150 && waited < 3000, qPrintable(QString("waited %1 ms").arg(waited)));
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, db.update_record(1, 1, "blocked", tok("u"), tok("p")));
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, db.delete_record(1, 1));
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, db.insert_profile("blocked", tok("m")));
        // The checked writes take the lock before their check, which therefore never ran, where the
        // check alone reads at once.
        int compared = 0;
        auto unchanged = [&compared](const StoredRecord&) { return ++compared > 0; };
        QVERIFY(!db.profile_exists("blocked"));
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, db.insert_profile_if_new("blocked", tok("m")));
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, db.update_record_if_unchanged(
                                                           1, 1, unchanged, "blocked", tok("u"), tok("p")));
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, db.delete_record_if_unchanged(1, 1, unchanged));
        QCOMPARE(compared, 0);
        QVERIFY(sqlite3_get_autocommit(raw(db).getHandle()) != 0);
        // reads are not blocked by a pending write
        QCOMPARE(list_records(db, 1).size(), std::size_t(1));
        other.exec("COMMIT");
        COMPARE_TABLE(query(file_, "SELECT id, service FROM records"), (Table{{"1", "first"}}));
        QCOMPARE(scalar(file_, "SELECT count(*) FROM users"), std::string("0"));
        // once the lock is gone the same connection writes
        QCOMPARE(db.insert_record(1, "second", tok("u"), tok("p")), vault::RecordId(2));
    }

    void not_a_database_fails_cleanly() {
        QByteArray junk;
        for (int i = 0; i < 4096; ++i)
            junk += char((i * 37 + 11) & 0xff);
        {
            QFile f(QString::fromStdString(file_.string()));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(junk);
        }
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, [&] {
            VaultDatabase db(file_);
            db.create_users_table();
        }());
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, [&] {
            VaultDatabase db(file_);
            (void)list_records(db, 1);
        }());
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, [&] {
            VaultDatabase db(file_);
            (void)db.any_profile();
        }());
        QFile f(QString::fromStdString(file_.string()));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), junk);  // left as it was
    }

    void missing_users_table_fails() {
        VaultDatabase db(file_);
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, (void)db.any_profile());
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, (void)db.profile_exists("a"));
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, (void)db.lookup_profile_credentials("a"));
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, db.insert_profile("a", tok("a")));
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, db.insert_record(1, "a", tok("a"), tok("a")));
    }

    void data_folder_and_default_path() {
        TempVault v;
        QCOMPARE(QString::fromStdString(vault::database_path().string()), QString(".data/vault.db"));
        vault::create_data_folder();
        QVERIFY(QFileInfo(v.work() + "/.data").isDir());
        vault::create_data_folder();  // again: nothing happens
        {
            VaultDatabase db = vault::connect_to_database();
            db.create_users_table();
            QCOMPARE(raw(db).execAndGet("PRAGMA busy_timeout").getInt(), 5000);
        }
        QVERIFY(QFileInfo(v.database()).isFile());
        // resolved against the working directory at each call
        QTemporaryDir elsewhere;
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        vault::create_data_folder();
        {
            VaultDatabase db = vault::connect_to_database();
            db.create_users_table();
            db.insert_profile("elsewhere", tok("e"));
        }
        QVERIFY(QFileInfo(elsewhere.path() + "/.data/vault.db").isFile());
        QVERIFY(QDir::setCurrent(v.work()));
        VaultDatabase db = vault::connect_to_database();
        QVERIFY(!db.profile_exists("elsewhere"));
    }

    void data_folder_that_is_a_file() {
        TempVault v;
        {
            QFile f(v.work() + "/.data");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("plain file");
        }
        vault::create_data_folder();  // left alone
        QVERIFY(QFileInfo(v.work() + "/.data").isFile());
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, [] {
            VaultDatabase db = vault::connect_to_database();
            db.create_users_table();
        }());
        QFile f(v.work() + "/.data");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("plain file"));
    }

    // What the program creates is its owner's alone, whatever the umask: the folder 0700, the file 0600.
    void data_folder_and_database_owner_only_data() {
        QTest::addColumn<int>("umask_value");
        QTest::newRow("umask 000") << 0;
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 077") << 077;
    }
    void data_folder_and_database_owner_only() {
        QFETCH(int, umask_value);
        TempVault v;
        const mode_t old = ::umask(mode_t(umask_value));
        vault::create_data_folder();
        {
            VaultDatabase db = vault::connect_to_database();
            db.create_users_table();
            db.insert_profile("someone", "token");
        }
        ::umask(old);
        QCOMPARE(mode_of(v.work() + "/.data"), 0700u);
        QCOMPARE(mode_of(v.database()), 0600u);
        QCOMPARE(VaultDatabase().lookup_profile_credentials("someone")->master_password_token,
                 std::string("token"));
    }

    // A vault file linked in before its first use: the file is made where the links end, owner-only
    // whatever the umask, and the links stay links.
    void dangling_link_target_owner_only_data() {
        QTest::addColumn<QStringList>("links");  // each link's text, the first one .data/vault.db
        QTest::addColumn<QString>("target");     // where the last one points, under the work folder
        QTest::newRow("relative") << QStringList{"../elsewhere/vault.db"} << "elsewhere/vault.db";
        QTest::newRow("absolute") << QStringList{"@/elsewhere/kept.db"} << "elsewhere/kept.db";
        QTest::newRow("chain") << QStringList{"second", "../elsewhere/v.db"} << "elsewhere/v.db";
    }
    void dangling_link_target_owner_only() {
        QFETCH(QStringList, links);
        QFETCH(QString, target);
        TempVault v;
        vault::create_data_folder();
        QVERIFY(QDir(v.work()).mkdir("elsewhere"));
        QStringList names{v.database(), v.work() + "/.data/second"};
        for (qsizetype i = 0; i < links.size(); ++i) {
            const QString text = QString(links[i]).replace("@", v.work());
            QCOMPARE(::symlink(QFile::encodeName(text).constData(), QFile::encodeName(names[i]).constData()),
                     0);
        }
        const mode_t old = ::umask(0);
        {
            VaultDatabase db = vault::connect_to_database();
            db.create_users_table();
            db.insert_profile("someone", "token");
        }
        ::umask(old);
        QCOMPARE(mode_of(v.work() + "/" + target), 0600u);
        QVERIFY(QFileInfo(v.database()).isSymLink());
        QCOMPARE(VaultDatabase().lookup_profile_credentials("someone")->master_password_token,
                 std::string("token"));
    }

    void link_into_missing_folder_fails() {
        TempVault v;
        vault::create_data_folder();
        QCOMPARE(::symlink("../nowhere/vault.db", QFile::encodeName(v.database()).constData()), 0);
        QVERIFY_THROWS_EXCEPTION(vault::DatabaseError, [] {
            VaultDatabase db = vault::connect_to_database();
            db.create_users_table();
        }());
        QVERIFY(!QFileInfo::exists(v.work() + "/nowhere"));
    }

    void existing_database_keeps_its_mode() {
        TempVault v;
        vault::create_data_folder();
        { VaultDatabase().create_users_table(); }
        QCOMPARE(::chmod(QFile::encodeName(v.database()).constData(), 0640), 0);
        {
            VaultDatabase db;
            db.insert_profile("someone", "token");
        }
        QCOMPARE(mode_of(v.database()), 0640u);
    }

    void existing_data_folder_left_alone() {
        TempVault v;
        QVERIFY(QDir(v.work()).mkdir(".data"));
        QCOMPARE(::chmod(QFile::encodeName(v.work() + "/.data").constData(), 0750), 0);
        QFile marker(v.work() + "/.data/marker");
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        vault::create_data_folder();
        QVERIFY(QFileInfo::exists(v.work() + "/.data/marker"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(v.work() + "/.data").constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0750));
    }
};

QTEST_APPLESS_MAIN(TestDatabase)
#include "test_database.moc"
