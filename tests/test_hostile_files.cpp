// Damaged and hostile files under a running program: each failure ends the action with one line on
// standard error that holds no secret, shows no box, and writes nothing.

#include <SQLiteCpp/Transaction.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QProcess>
#include <QtTest>

#include "support/main_menu_session.h"
#include "support/test_main.h"
#include "support/vault_fixture.h"
#include "vault/errors.h"
#include "vault/key_file.h"

namespace {

// Both constants are searched for in captured standard error, so their text must not occur in a
// harmless diagnostic. kTyped is also compared with the form after a failed save.
const QString kMasterPassword = "Master-Secret-77";
const Fields kTyped{"bank.example", "typed-user-91", "Typed-Secret-42"};

// No diagnostic may carry a password, a token or the key.
void check_no_secret(const QString& diagnostics, const std::vector<std::string>& secrets) {
    // A failed QVERIFY2 returns from this helper, not from the calling test, which runs on but is
    // already marked as failed. Secrets must not be empty, because contains() is true for an empty
    // string. The message leaves out which secret was found.
    for (const std::string& secret : secrets) {
        QVERIFY2(!diagnostics.contains(QString::fromStdString(secret)), "a secret reached standard error");
    }
}

// Whether constructing the program ends in a start-up failure of the vault.
bool start_up_fails() {
    // Only a VaultError counts as the expected failure; another exception type passes through to
    // the caller. If construction succeeds, the app is destroyed again before false is returned.
    try {
        RunningApp app;
    } catch (const vault::VaultError&) {
        return true;
    }
    return false;
}

}  // namespace

// Each test builds a TempVault before its RunningApp, so the program is destroyed before the
// folder it works in. Damage is done first and StderrCapture starts after it, so the lines counted
// come from the action under test and not from the preparation. Functions ending in _data supply
// the rows for which Qt Test repeats the function of the same name.
class TestHostileFiles : public QObject {
    Q_OBJECT

private slots:
    // Records the listing cannot open: the rows before the bad one stay, it and later ones are missing.
    void records_that_do_not_open_data() {
        QTest::addColumn<QString>("bad");
        QTest::newRow("token under another key") << "other-key";
        QTest::newRow("token cut short") << "cut";
        QTest::newRow("NULL token") << "null";
        QTest::newRow("integer token") << "integer";
        QTest::newRow("token of bytes that are not UTF-8") << "not-utf8";
    }

    void records_that_do_not_open() {
        QFETCH(QString, bad);
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        const auto alice = add_profile(*pm.cipher_suite, "alice", kMasterPassword);
        {
            // A table made by another program, without the NOT NULL constraints, can hold anything.
            SQLite::Database db(".data/vault.db", SQLite::OPEN_READWRITE);
            // This must come before the first add_record, so that the three records go into this
            // looser table; a NOT NULL constraint on password would make the update to NULL below
            // fail.
            db.exec(
                "CREATE TABLE records (id INTEGER PRIMARY KEY, user_id INTEGER, service TEXT, username TEXT, "
                "password TEXT)");
        }
        add_record(pm, alice, "first", "u1", "p1");
        // The bad record sits in the middle: "first" must survive it, while "third", though
        // intact, must not be listed.
        const auto bad_id = add_record(pm, alice, "second", "u2", "p2");
        add_record(pm, alice, "third", "u3", "p3");
        {
            SQLite::Database db(".data/vault.db", SQLite::OPEN_READWRITE);
            SQLite::Statement st(db, "UPDATE records SET password = ? WHERE id = ?");
            if (bad == "other-key") {
                // The token is well formed but made under a freshly generated key, so the
                // program's own cipher has to reject it.
                const vault::TokenCipher other(vault::TokenCipher::generate_key_text());
                const std::string token = other.encrypt(vault::as_bytes("p2"));
                // With a pointer and a length, bind stores exactly that many bytes as a BLOB,
                // which the column's TEXT affinity leaves unchanged.
                st.bind(1, token.data(), static_cast<int>(token.size()));
            } else if (bad == "cut") {
                const std::string token = pm.encrypt_text("p2").substr(0, 80);
                st.bind(1, token.data(), static_cast<int>(token.size()));
            } else if (bad == "null") {
                // A bind that is given just the index binds NULL.
                st.bind(1);
            } else if (bad == "integer") {
                st.bind(1, 1234567);
            } else {
                // This token is made with the program's own key, so decryption succeeds and the
                // failure has to come from reading the result as text: 0xff cannot occur in UTF-8.
                // The space before "bad" also ends the \xfe escape, which would otherwise take b,
                // a and d as further hex digits.
                const std::string token = pm.cipher_suite->encrypt(vault::as_bytes("\xff\xfe bad"));
                st.bind(1, token.data(), static_cast<int>(token.size()));
            }
            st.bind(2, static_cast<std::int64_t>(bad_id));
            st.exec();
        }
        StderrCapture err;
        enter_main_menu(pm, alice);
        const QString diagnostics = err.text();
        // One line break means one report: loading stops at the second record and does not go on
        // to complain about later ones.
        QCOMPARE(diagnostics.count('\n'), 1);
        QVERIFY2(diagnostics.startsWith("tessarine: load_records failed: "), qPrintable(diagnostics));
        // The list covers a password that did open, the username of the bad record, the profile's
        // password and the key itself.
        check_no_secret(diagnostics, {"p1", "u2", utf8(kMasterPassword), key_text()});
        const auto rows = rows_of(pm.tree);
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0].service, QString("first"));
        QVERIFY(pm.copy_password_button && pm.suggest_button && pm.tree->isVisible());  // the screen is whole
    }

    // A listing long enough to be opened in batches over several threads: the rows are those of one
    // record after another, up to the first that does not open, wherever it falls.
    void a_long_listing_keeps_the_rows_before_a_bad_record_data() {
        // Positions count from 0 and depend on a batch of 4096 and on kRecords being 6000: 4095
        // closes the first batch, 4096 opens the second and 5999 ends it. A change to either size
        // means choosing these numbers anew. -1 equals no index, so nothing is spoilt.
        QTest::addColumn<int>("bad");
        QTest::newRow("none") << -1;
        QTest::newRow("the first") << 0;
        QTest::newRow("inside the first batch, past its first thread's share") << 2500;
        QTest::newRow("the last of the first batch") << 4095;
        QTest::newRow("the first of the second batch") << 4096;
        QTest::newRow("the last") << 5999;
    }
    void a_long_listing_keeps_the_rows_before_a_bad_record() {
        QFETCH(int, bad);
        constexpr int kRecords = 6000;
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        const auto alice = add_profile(*pm.cipher_suite, "alice", kMasterPassword);
        {
            // The rows below are inserted with plain SQL and not through add_record, so the table
            // has to be made first.
            vault::VaultDatabase().create_records_table();
            SQLite::Database db(".data/vault.db", SQLite::OPEN_READWRITE);
            // One transaction spares 6000 separate commits. If the block is left before commit(),
            // its destructor rolls the inserts back.
            SQLite::Transaction tx(db);
            SQLite::Statement st(
                db, "INSERT INTO records (user_id, service, username, password) VALUES (?, ?, ?, ?)");
            for (int i = 0; i < kRecords; ++i) {
                const std::string username = pm.encrypt_text(QString("u%1").arg(i));
                // Just the password token is cut; the username of the bad record still opens, so a
                // listing that checked usernames alone would miss it.
                const std::string password =
                    i == bad ? pm.encrypt_text("p").substr(0, 80) : pm.encrypt_text(QString("p%1").arg(i));
                st.bind(1, static_cast<std::int64_t>(alice));
                st.bind(2, "s" + std::to_string(i));
                st.bind(3, username.data(), static_cast<int>(username.size()));
                st.bind(4, password.data(), static_cast<int>(password.size()));
                st.exec();
                // SQLite refuses new bindings on a statement that has been stepped and not reset,
                // so the next round depends on this.
                st.reset();
            }
            tx.commit();
        }
        StderrCapture err;
        enter_main_menu(pm, alice);
        const QString diagnostics = err.text();
        QCOMPARE(diagnostics.count('\n'), bad < 0 ? 0 : 1);

        const auto rows = rows_of(pm.tree);
        // The index of the bad record is also the number of rows before it: 2500 leaves rows 0 to
        // 2499. For 0 the list is empty, and the loop below does not run, so rows[0] is not
        // touched.
        QCOMPARE(rows.size(), std::size_t(bad < 0 ? kRecords : bad));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The first id is taken from the listing and the rest must follow it without gaps, as
            // the rows were inserted in order. Row 4096 must therefore hold s4096, u4096 and
            // p4096, which shows up results put together in the wrong order.
            const RecordList::Row expected{rows[0].id + static_cast<qint64>(i), QString("s%1").arg(i),
                                           QString("u%1").arg(i), QString("p%1").arg(i)};
            if (rows[i].id != expected.id || rows[i].service != expected.service ||
                rows[i].username != expected.username || rows[i].password != expected.password) {
                QFAIL(qPrintable(QString("row %1 is not record %1").arg(i)));
            }
        }
        // Loading must have closed its database connections, also when it broke off at a bad
        // record.
        QCOMPARE(open_vault_connections(), 0);
    }

    // The vault database spoilt while the program runs: a save fails and nothing is written.
    void a_spoilt_database_stores_nothing_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("overwritten with garbage") << "garbage";
        QTest::newRow("truncated mid-page") << "truncated";
        QTest::newRow("replaced by a folder") << "folder";
        QTest::newRow("data folder replaced by a file") << "data-file";
        QTest::newRow("made read-only") << "read-only";
    }

    void a_spoilt_database_stores_nothing() {
        QFETCH(QString, damage);
        TempVault vault;
        RunningApp app;
        PasswordManager& pm = app.pm();
        const auto alice = add_profile(*pm.cipher_suite, "alice", kMasterPassword);
        for (int i = 0; i < 40; ++i) {
            add_record(pm, alice, QString("service %1").arg(i), "user", QString("pw%1").arg(i));
        }
        // The listing is filled while the database is still whole, so its 40 rows can serve as the
        // measure after the failed save.
        enter_main_menu(pm, alice);
        QCOMPARE(pm.tree->row_count(), 40);

        const QString db_path = vault.database();
        if (damage == "garbage") {
            // The file is now 16384 bytes of the letter B and no longer begins with SQLite's
            // header.
            write_file(db_path, QByteArray(16384, '\x42'));
        } else if (damage == "truncated") {
            // The extra 100 bytes put the cut inside a page: a file of 20480 bytes keeps 10340,
            // which is not a multiple of a SQLite page size, as those are powers of two from 512
            // up.
            const QByteArray whole = read_file(db_path);
            write_file(db_path, whole.left(whole.size() / 2 + 100));
        } else if (damage == "folder") {
            // The file has to go first, since mkpath cannot make a folder where a file of that
            // name stands.
            QFile::remove(db_path);
            QDir().mkpath(db_path);
        } else if (damage == "read-only") {
            // Root writes through any mode bits, so the file is made immutable instead.
            if (QProcess::execute("chattr", {"+i", db_path}) != 0) {
                // A missing chattr ends here too, because execute() then returns a negative code.
                // Writable does not exist yet at this point, and there is no flag to undo.
                QSKIP("this file system cannot make a file read-only for root (chattr +i)");
            }
        } else {
            QDir(vault.work() + "/.data").removeRecursively();
            write_file(vault.work() + "/.data", "not a folder");
        }
        // Qt Test's checks return from the function when they fail, so the clean-up sits in a
        // destructor. The object is declared after vault and is therefore destroyed before it,
        // which clears the immutable flag before the temporary folder is removed.
        struct Writable {  // lets the temporary folder go again, whatever the test's outcome
            QString path;
            bool immutable;
            ~Writable() {
                if (immutable)
                    QProcess::execute("chattr", {"-i", path});
            }
        } writable_again{db_path, damage == "read-only"};
        // This stays empty when the path is now a folder or no longer exists, and the comparison
        // of contents below is then left out.
        const QByteArray before = QFileInfo(db_path).isFile() ? read_file(db_path) : QByteArray();

        type_fields(pm, kTyped);
        StderrCapture err;
        ModalAnswerer answerer;  // no box at all
        QTest::mouseClick(pm.save_button, Qt::LeftButton);
        settle();
        VERIFY_ANSWERED(answerer);
        const QString diagnostics = err.text();
        QCOMPARE(diagnostics.count('\n'), 1);
        QVERIFY2(diagnostics.startsWith("tessarine: save_record failed: "), qPrintable(diagnostics));
        check_no_secret(diagnostics, {utf8(kTyped.password), utf8(kTyped.username), key_text()});
        // A failed save must leave the form as typed, so that the user loses no input.
        QCOMPARE(fields_of(pm), kTyped);
        QCOMPARE(pm.tree->row_count(), 40);
        if (!before.isEmpty()) {
            // Garbage, a truncated file and a read-only file must be the same byte for byte: the
            // failed save may not repair, extend or recreate them.
            QCOMPARE(read_file(db_path), before);
        }
        QCOMPARE(open_vault_connections(), 0);
    }

    void key_files_at_start_up_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("starts");
        QTest::newRow("a link to a valid key") << "link" << true;
        QTest::newRow("a dangling link") << "dangling" << false;
        QTest::newRow("10 MB of text") << "huge" << false;
        QTest::newRow("valid key with a line break") << "newline" << true;
        QTest::newRow("a link to a device that never ends") << "endless" << false;
    }

    void key_files_at_start_up() {
        QFETCH(QString, kind);
        QFETCH(bool, starts);
        TempVault vault;
        QDir().mkpath(vault.home() + "/.vault-key");
        const QString key_file = vault.key_file();
        const QString elsewhere = vault.home() + "/key-on-a-stick";
        // The key is generated for every row, including those that do not store it, because the
        // last check searches standard error for it.
        const std::string valid = vault::TokenCipher::generate_key_text();
        if (kind == "link") {
            write_file(elsewhere, QByteArray::fromStdString(valid));
            QVERIFY(QFile::link(elsewhere, key_file));
        } else if (kind == "dangling") {
            // Nothing has been written to the target, so the link points to a file that does not
            // exist.
            QVERIFY(QFile::link(elsewhere, key_file));
        } else if (kind == "endless") {
            QVERIFY(QFile::link("/dev/zero", key_file));
        } else if (kind == "huge") {
            write_file(key_file, QByteArray(10 * 1024 * 1024, 'A'));
        } else {
            write_file(key_file, QByteArray::fromStdString(valid) + "\n");
        }
        // /dev/zero has no end, so reading it whole here would not return; the comparison further
        // down leaves that row out for the same reason.
        const QByteArray before = kind == "endless" ? QByteArray() : read_file(key_file);
        StderrCapture err;
        if (starts) {
            RunningApp app;
            QVERIFY(app.pm().cipher_suite.has_value());
            const std::string token = app.pm().encrypt_text("x");
            // A second cipher, built from the key text itself, opens the program's token. This
            // proves that the program took the key from the file and did not make a new one.
            QCOMPARE(vault::to_string(vault::TokenCipher(valid).decrypt(token)), std::string("x"));
        } else {
            QVERIFY(start_up_fails());
            // Opening a dangling link for writing would create its target, so the target must
            // still be missing. For the other kinds this condition holds by itself.
            QVERIFY(!QFileInfo(elsewhere).exists() ||
                    kind != "dangling");  // nothing written through the link
        }
        if (kind != "endless") {
            // The key file keeps its exact bytes, including the line break that the program
            // accepted in the "newline" row.
            QCOMPARE(read_file(key_file), before);
        }
        // isSymLink looks at the link and not at its target, so a link replaced by an ordinary
        // file would be noticed here, even one with the same contents.
        QVERIFY(QFileInfo(key_file).isSymLink() ==
                (kind == "link" || kind == "dangling" || kind == "endless"));
        check_no_secret(err.text(), {valid});
    }
};

TESSARINE_TEST_MAIN(TestHostileFiles)

#include "test_hostile_files.moc"
