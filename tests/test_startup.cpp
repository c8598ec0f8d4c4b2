// Start-up of the real program as a child process: what a failure prints, its exit status, and
// exactly what it leaves on disk.

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "support/vault_fixture.h"

namespace {

struct Outcome {
    int exit_code = -1;
    QString stderr_text;
};

// The program installed in a folder of its own, so a test can take its logo away or spoil it.
class Install {
public:
    Install() {
        QFile::copy(TESSARINE_BINARY, bin());
        QDir().mkpath(dir_.path() + "/src");
        QFile::copy(QString(TESSARINE_SOURCE_DIR) + "/src/logo.png", logo());
    }
    QString bin() const { return dir_.path() + "/tessarine"; }
    QString logo() const { return dir_.path() + "/src/logo.png"; }

private:
    QTemporaryDir dir_;
};

// Starts the program; a start that succeeds is left running for a moment and then ended.
Outcome start(const QString& binary, const QString& home, const QString& work, int wait_ms = 60000) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QTemporaryDir runtime;
    env.insert("HOME", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work);
    p.start(binary, {});
    p.closeWriteChannel();
    if (!p.waitForFinished(wait_ms)) {
        p.kill();
        p.waitForFinished();
        return {-1, QString::fromUtf8(p.readAllStandardError())};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2,
            QString::fromUtf8(p.readAllStandardError())};
}

bool has_users_table(const QString& database) {
    SQLite::Database db(database.toStdString());
    return db.tableExists("users");
}

}  // namespace

class Startup : public QObject {
    Q_OBJECT

private slots:
    void a_bad_logo_creates_nothing_data() {
        QTest::addColumn<QByteArray>("logo");  // empty: no logo file at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not an image") << QByteArray("this is not a PNG image\n");
        QTest::newRow("empty file") << QByteArray("\0", 0) + QByteArray();
    }

    void a_bad_logo_creates_nothing() {
        QFETCH(QByteArray, logo);
        Install install;
        QFile::remove(install.logo());
        if (QTest::currentDataTag() != QString("missing")) {
            write_file(install.logo(), logo);
        }
        QTemporaryDir home, work;
        const Outcome out = start(install.bin(), home.path(), work.path());
        QVERIFY(out.exit_code > 0);
        QVERIFY2(out.stderr_text.contains("logo"), qPrintable(out.stderr_text));
        QVERIFY(!QFileInfo::exists(home.path() + "/.vault-key"));
        QVERIFY(!QFileInfo::exists(work.path() + "/.data"));
    }

    void an_invalid_key_ends_start_up_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("pad missing") << QByteArray("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4");
        QTest::newRow("31 bytes") << QByteArray("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4A==");
        QTest::newRow("33 bytes") << QByteArray("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4AA==");
        QTest::newRow("text") << QByteArray("not a key at all\n");
    }

    void an_invalid_key_ends_start_up() {
        QFETCH(QByteArray, key);
        QTemporaryDir home, work;
        const QString key_file = home.path() + "/.vault-key/encryption_key.key";
        write_file(key_file, key);
        const Outcome out = start(TESSARINE_BINARY, home.path(), work.path());
        QVERIFY(out.exit_code > 0);
        QVERIFY2(out.stderr_text.contains("vault key is not valid"), qPrintable(out.stderr_text));
        QCOMPARE(out.stderr_text.count('\n'), 1);
        if (!key.isEmpty()) {
            QVERIFY2(!out.stderr_text.contains(key.left(10)), "the key text must not be printed");
        }
        QCOMPARE(read_file(key_file), key);  // never replaced
        QVERIFY(has_users_table(work.path() + "/.data/vault.db"));
    }

    void a_key_with_a_line_break_is_the_same_key() {
        QTemporaryDir home, work;
        write_file(home.path() + "/.vault-key/encryption_key.key",
                   "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=\n");
        const Outcome out = start(TESSARINE_BINARY, home.path(), work.path(), 3000);
        QCOMPARE(out.exit_code, -1);  // still running: the start succeeded
        QVERIFY2(!out.stderr_text.contains("tessarine:"), qPrintable(out.stderr_text));
    }

    // Each unusable folder or file ends start-up at its own step; what the earlier steps made stays.
    void unusable_paths_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("data_folder_made");
        QTest::newRow("home is a file") << "home-file" << false;
        QTest::newRow("key folder is a file") << "key-folder-file" << true;
        QTest::newRow("key file is a folder") << "key-file-folder" << true;
        QTest::newRow("data folder is a file") << "data-file" << false;
        QTest::newRow("database is not a database") << "db-garbage" << false;
    }

    void unusable_paths() {
        QFETCH(QString, damage);
        QFETCH(bool, data_folder_made);
        QTemporaryDir base, work;
        QString home = base.path() + "/home";
        QDir().mkpath(home);
        if (damage == "home-file") {
            home = base.path() + "/home-file";
            write_file(home, "x");
        } else if (damage == "key-folder-file") {
            write_file(home + "/.vault-key", "x");
        } else if (damage == "key-file-folder") {
            QDir().mkpath(home + "/.vault-key/encryption_key.key");
        } else if (damage == "data-file") {
            write_file(work.path() + "/.data", "x");
        } else if (damage == "db-garbage") {
            write_file(work.path() + "/.data/vault.db", QByteArray(8192, '\x5a'));
        }
        const Outcome out = start(TESSARINE_BINARY, home, work.path());
        QVERIFY(out.exit_code > 0);
        QVERIFY2(out.stderr_text.startsWith("tessarine: cannot start: "), qPrintable(out.stderr_text));
        QCOMPARE(out.stderr_text.count('\n'), 1);
        if (data_folder_made) {
            QVERIFY(has_users_table(work.path() + "/.data/vault.db"));
        }
        if (damage == "home-file") {
            QVERIFY(!QFileInfo::exists(work.path() + "/.data"));
        }
        if (damage == "data-file" || damage == "db-garbage") {
            QVERIFY(QFileInfo(home + "/.vault-key").isDir());
            QVERIFY(!QFileInfo::exists(home + "/.vault-key/encryption_key.key"));  // the key comes last
        }
        if (damage == "db-garbage") {
            QCOMPARE(read_file(work.path() + "/.data/vault.db"), QByteArray(8192, '\x5a'));
        }
    }
};

QTEST_GUILESS_MAIN(Startup)
#include "test_startup.moc"
