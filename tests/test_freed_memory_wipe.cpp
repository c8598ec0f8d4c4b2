// The freed-memory wipe on each allocator the programs may run on: glibc's own, glibc's debugging
// allocator with its checks on, and Debian's jemalloc and tcmalloc put first with LD_PRELOAD. On
// each, a double free meets the allocator's own answer as without the wipe, no freed copy of a
// secret is left, and tessarine-cli does its work with no notice from the wipe.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "support/allocators.h"

namespace {

struct Run {
    bool crashed = false;  // ended by a signal (an allocator's abort)
    int exit_code = -1;
    QByteArray out;
    QString err;
};

// A program run with `preload` put first and glibc's allocator checks at their strictest (which
// only libc_malloc_debug.so reads).
Run run(const QString& program, const QStringList& args, const QString& preload, const QString& work = {},
        const QByteArray& input = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!preload.isEmpty())
        env.insert("LD_PRELOAD", preload);
    env.insert("MALLOC_CHECK_", "3");
    if (!work.isEmpty())
        env.insert("HOME", work);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work.isEmpty() ? QDir::currentPath() : work);
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::CrashExit, p.exitCode(), p.readAllStandardOutput(),
            QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace

class TestFreedMemoryWipe : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
#ifdef TESSARINE_SANITIZED
        QSKIP("the sanitizers bring their own allocator, and the programs are built without the wipe");
#else
        for (const char* library : {TESSARINE_MALLOC_DEBUG, TESSARINE_JEMALLOC, TESSARINE_TCMALLOC}) {
            if (!QFileInfo(library).isFile())
                QFAIL(qPrintable(QString("%1 is not installed").arg(library)));
        }
#endif
    }

    // What the allocator does on a double free, with the wipe and without: glibc aborts with its
    // message, for a block its thread cache took as for one in its free lists or one it merged into
    // the free space at the end of its heap (whose size word reaches past the heap). jemalloc and tcmalloc
    // check nothing here, and hand one block to two owners either way. Its debugging allocator
    // finds the freed block when the wipe asks for its size, and aborts there.
    void double_free_data() {
        QTest::addColumn<QString>("preload");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("unwiped");
        QTest::addColumn<QString>("wiped");
        const QString owners = "two owners";
        const QStringList small{"double-free", "64"}, large{"double-free", "5000"};
        QTest::newRow("glibc, thread cache")
            << QString() << small << "free(): double free detected in tcache 2"
            << "free(): double free detected in tcache 2";
        QTest::newRow("glibc, free list") << QString() << large << "double free or corruption (!prev)"
                                          << "double free or corruption (!prev)";
        QTest::newRow("glibc, end of the heap")
            << QString() << (large + QStringList{"top"}) << "double free or corruption (top)"
            << "double free or corruption (top)";
        QTest::newRow("glibc checking")
            << QString(TESSARINE_MALLOC_DEBUG) << small << "free(): invalid pointer"
            << "malloc_check_get_size: memory corruption";
        QTest::newRow("jemalloc") << QString(TESSARINE_JEMALLOC) << small << owners << owners;
        QTest::newRow("tcmalloc") << QString(TESSARINE_TCMALLOC) << small << owners << owners;
    }
    void double_free() {
        QFETCH(QString, preload);
        QFETCH(QStringList, args);
        QFETCH(QString, unwiped);
        QFETCH(QString, wiped);
        const Run plain = run(TESSARINE_HEAP_PROBE_UNWIPED, args, preload);
        const Run probe = run(TESSARINE_HEAP_PROBE, args, preload);
        for (const auto& [r, expected] : {std::pair{plain, unwiped}, std::pair{probe, wiped}}) {
            if (expected == "two owners") {
                QCOMPARE(r.crashed, false);
                QCOMPARE(QString::fromUtf8(r.out).trimmed(), expected);
            } else {
                QVERIFY2(r.crashed, qPrintable("not stopped: " + QString::fromUtf8(r.out) + r.err));
                QVERIFY2(r.err.contains(expected), qPrintable(r.err));
            }
        }
    }

    // Secrets put into blocks of every size and way of allocating, then freed: only the one block
    // still held keeps its copy. Without the wipe the same run leaves copies behind, which shows
    // that the search finds them.
    void no_secret_after_free_data() {
        add_allocator_rows();
    }
    void no_secret_after_free() {
        QFETCH(QString, preload);
        const Run plain = run(TESSARINE_HEAP_PROBE_UNWIPED, {"secrets"}, preload);
        const Run probe = run(TESSARINE_HEAP_PROBE, {"secrets"}, preload);
        QVERIFY2(!plain.crashed && plain.out.trimmed().toInt() > 1, plain.out + plain.err.toUtf8());
        QVERIFY2(!probe.crashed && probe.exit_code == 0, probe.err.toUtf8());
        QCOMPARE(probe.out.trimmed(), QByteArray("1"));
        QCOMPARE(probe.err, QString());
    }

    // An allocator the wipe cannot measure blocks on: the program runs unwiped and says so once.
    void allocator_without_usable_size() {
        const Run probe = run(TESSARINE_HEAP_PROBE, {"secrets"}, TESSARINE_BARE_ALLOCATOR);
        QVERIFY2(!probe.crashed, qPrintable(probe.err));
        QCOMPARE(probe.err, QString("tessarine: freed memory is not wiped: the allocator has no "
                                    "malloc_usable_size\n"));
        QVERIFY2(probe.out.trimmed().toInt() > 1, probe.out);
    }

    // tessarine-cli's whole round on each allocator: a profile, records (one generated), the list,
    // an export, a check, a password from the generator.
    void cli_runs_data() {
        add_allocator_rows();
    }
    void cli_runs() {
        QFETCH(QString, preload);
        QTemporaryDir work;
        const QByteArray master = "a master\n";
        const QList<std::pair<QStringList, QByteArray>> steps{
            {{"profile-add", "alice"}, master},
            {{"add", "-p", "alice", "mail", "me"}, master + "first pw\n"},
            {{"add", "-p", "alice", "bank", "her", "--generate"}, master},
            {{"ls", "-p", "alice"}, master},
            {{"export", "-p", "alice"}, master},
            {{"check"}, {}},
            {{"generate"}, {}},
        };
        for (const auto& [args, input] : steps) {
            const Run r = run(TESSARINE_CLI, args, preload, work.path(), input);
            QVERIFY2(!r.crashed && r.exit_code == 0, qPrintable(args.join(' ') + ": " + r.err));
            QVERIFY2(!r.err.contains("tessarine: "),
                     qPrintable(args.join(' ') + ": " + r.err));  // the wipe's notices
            if (args.first() == "export")
                QVERIFY2(r.out.contains("mail,me,first pw"), r.out);
        }
    }
};

QTEST_GUILESS_MAIN(TestFreedMemoryWipe)
#include "test_freed_memory_wipe.moc"
