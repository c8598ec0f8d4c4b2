// A writer killed with SIGKILL at random moments never loses a record it reported as committed, and
// never leaves a damaged database behind.

#include <SQLiteCpp/SQLiteCpp.h>
#include <signal.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>
#include <map>

#include "support/vault_fixture.h"
#include "vault/key_file.h"

class TestCrashSafety : public QObject {
    Q_OBJECT

private slots:
    void killed_writers_lose_nothing_committed() {
        TempVault vault;
        QDir().mkpath(".data");
        vault::create_vault_folder();
        const vault::TokenCipher cipher(vault::load_or_generate_key());
        QRandomGenerator random(20261220);  // fixed seed: the same kill times on every run
        std::map<qint64, int> committed;    // record id -> the n it was saved with
        int next = 0;
        for (int round = 0; round < 12; ++round) {
            QProcess writer;
            writer.setWorkingDirectory(vault.work());
            writer.start(TESSARINE_VAULT_WRITER, {QString::number(next)});
            QVERIFY(writer.waitForStarted());
            writer.waitForReadyRead(5000);  // let it get going, then kill it at a random point
            QTest::qWait(random.bounded(5, 120));
            ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(5000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            for (const QByteArray& line : writer.readAllStandardOutput().split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() == 3 && parts[0] == "committed") {
                    committed[parts[1].toLongLong()] = parts[2].toInt();
                    next = std::max(next, parts[2].toInt() + 1);
                }
            }
        }
        QVERIFY2(committed.size() > 12, "the writers committed too little to tell anything");

        // Read-write, as the program opens it: a save cut off mid-way leaves a hot journal that the
        // next writer must roll back.
        SQLite::Database db(vault.database().toStdString(), SQLite::OPEN_READWRITE);
        QCOMPARE(db.execAndGet("PRAGMA integrity_check").getString(), std::string("ok"));
        for (const auto& [id, n] : committed) {
            SQLite::Statement row(db, "SELECT service, username, password FROM records WHERE id = ?");
            row.bind(1, static_cast<std::int64_t>(id));
            QVERIFY2(row.executeStep(),
                     qPrintable(QString("record %1 reported committed is missing").arg(id)));
            const std::string tag = std::to_string(n);
            QCOMPARE(row.getColumn(0).getString(), "service-" + tag);
            QCOMPARE(vault::to_string(cipher.decrypt(row.getColumn(1).getString())), "user-" + tag);
            QCOMPARE(vault::to_string(cipher.decrypt(row.getColumn(2).getString())), "password-" + tag);
        }
        // A save killed before its commit may be in the file; one killed after it must be.
        const int rows = db.execAndGet("SELECT count(*) FROM records").getInt();
        QVERIFY(rows >= static_cast<int>(committed.size()));
        QVERIFY(rows <= static_cast<int>(committed.size()) + 12);
    }
};

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "test_crash_safety.moc"
