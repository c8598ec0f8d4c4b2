// Start-up of the real program as a child process: what a failure prints, its exit status, and
// exactly what it leaves on disk.

#include <SQLiteCpp/SQLiteCpp.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "support/child_process.h"
#include "support/exfat_mount.h"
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
    QTemporaryDir runtime;
    p.setProcessEnvironment(offscreen_environment(home, runtime.path()));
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

class TestStartup : public QObject {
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

    // Only a regular file is a key file: anything else ends start-up at once with its diagnostic,
    // never blocks it (a FIFO without a writer would hold a blocking open() forever).
    void a_key_file_that_is_no_regular_file_ends_start_up_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a FIFO without a writer") << "fifo";
        QTest::newRow("a link to a FIFO") << "link-to-fifo";
        QTest::newRow("a link to a character device") << "link-to-device";
        QTest::newRow("a link to a terminal") << "link-to-terminal";
    }

    void a_key_file_that_is_no_regular_file_ends_start_up() {
        QFETCH(QString, kind);
        QTemporaryDir home, work;
        const QString folder = home.path() + "/.vault-key";
        const QString key_file = folder + "/encryption_key.key";
        QVERIFY(QDir().mkpath(folder));
        const QString fifo = kind == "fifo" ? key_file : home.path() + "/pipe";
        if (kind == "fifo" || kind == "link-to-fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        }
        if (kind != "fifo") {
            const QString target = kind == "link-to-fifo"     ? fifo
                                   : kind == "link-to-device" ? QString("/dev/null")
                                                              : QString("/dev/tty");
            QVERIFY(QFile::link(target, key_file));
        }
        const Outcome out = start(TESSARINE_BINARY, home.path(), work.path(), 20000);
        QVERIFY2(out.exit_code > 0,
                 qPrintable(QString("exit %1, %2").arg(out.exit_code).arg(out.stderr_text)));
        QVERIFY2(out.stderr_text.startsWith("tessarine: cannot start: cannot"), qPrintable(out.stderr_text));
        QVERIFY2(out.stderr_text.contains("the key file"), qPrintable(out.stderr_text));
        QCOMPARE(out.stderr_text.count('\n'), 1);
        if (kind != "link-to-terminal") {  // without a controlling terminal /dev/tty does not open
            QVERIFY2(out.stderr_text.contains("not a regular file"), qPrintable(out.stderr_text));
        }
        QFileInfo left(key_file);
        QVERIFY(kind == "fifo" ? !left.isSymLink() && !left.isFile() : left.isSymLink());  // not replaced
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"encryption_key.key"});
    }

    // With the home and working folders on exFAT, which has no hard links, the first start makes
    // its key and vault there and runs.
    void first_start_on_a_filesystem_without_hard_links() {
        ExfatMount mount;
        if (mount.path().isEmpty())
            QSKIP(qPrintable("no exFAT filesystem to test on: " + mount.why_not()));
        const QString home = mount.path() + "/home";
        const QString work = mount.path() + "/work";
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(work));
        const Outcome out = start(TESSARINE_BINARY, home, work, 4000);
        QCOMPARE(out.exit_code, -1);  // still running: the start succeeded
        QVERIFY2(!out.stderr_text.contains("tessarine:"), qPrintable(out.stderr_text));
        const QByteArray key = read_file(home + "/.vault-key/encryption_key.key");
        QCOMPARE(key.size(), 44);
        QVERIFY(key.endsWith('='));
        QVERIFY(has_users_table(work + "/.data/vault.db"));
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

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
