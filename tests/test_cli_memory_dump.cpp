// What an attacker finds in a memory image of tessarine-cli waiting at its second prompt, the
// master password checked and a record's password asked for: a core image (gdb's gcore) of the
// process is searched for the master password in UTF-8 and UTF-16, with the password typed on a
// terminal and with it sent down a pipe. It is gone in both; from the pipe, what is read of the line
// being asked for is in the image, which shows that the search finds what the process holds.

#include <sys/syscall.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "support/core_image.h"
#include "support/terminal_child.h"
#include "support/test_main.h"
#include "support/vault_fixture.h"

namespace {

const QString kMasterPassword = "Zq7#cli-master-Xv81";
const QString kService = "svc-mark-4711";
const QString kPartialLine = "Rp-9vK3!partial";

// Whether the process is blocked in read(2) on its standard input, as /proc shows its system call.
bool reading_standard_input(qint64 pid) {
    QFile syscall(QString("/proc/%1/syscall").arg(pid));
    if (!syscall.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> fields = syscall.readAll().split(' ');
    return fields.size() > 1 && fields[0].toLongLong() == SYS_read && fields[1] == "0x0";
}

QProcessEnvironment environment_with_home(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    return env;
}

}  // namespace

class TestCliMemoryDump : public QObject {
    Q_OBJECT

    QTemporaryDir dumps_;
    std::optional<TempVault> vault_;
    CoreImage image_;

    // An image of the process once it has done all it can with its input and waits for more.
    bool take_image(qint64 pid) {
        for (int tries = 0; tries < 50; ++tries) {
            wait_until_idle(pid);
            if (reading_standard_input(pid))
                return image_.take(pid, dumps_.path());
        }
        qWarning("the process never waited for its input");
        return false;
    }
    QStringList add_args() const { return {"add", "-p", "alice", kService, "me"}; }

    // The record's password as the companion shows it.
    QString stored_password() {
        QProcess show;
        show.setProcessEnvironment(environment_with_home(vault_->home()));
        show.start(TESSARINE_CLI, {"show", "-p", "alice", "1", "--show-password"});
        show.write((kMasterPassword + "\n").toUtf8());
        show.closeWriteChannel();
        show.waitForFinished(60000);
        const QString out = QString::fromUtf8(show.readAllStandardOutput());
        return out.section("password: ", 1).trimmed();
    }

    void waits_on_a_terminal() {
        TerminalChild cli(TESSARINE_CLI, add_args(), vault_->home());
        QVERIFY(cli.started());
        QVERIFY(cli.wait_for("Master password: "));
        cli.type((kMasterPassword + "\n").toUtf8());
        QVERIFY2(cli.wait_for("\r\nPassword: "), cli.shown().constData());
        QVERIFY(take_image(cli.pid()));
        cli.type("typed pw\n");
        QVERIFY(cli.wait_for("Repeat the password: "));
        cli.type("typed pw\n");
        QCOMPARE(cli.finish(), 0);
        QCOMPARE(stored_password(), QString("typed pw"));
    }

    // The master password's line and the start of the next, whose end arrives after the image.
    void waits_on_a_pipe() {
        QProcess cli;
        cli.setProcessEnvironment(environment_with_home(vault_->home()));
        cli.start(TESSARINE_CLI, add_args());
        QVERIFY(cli.waitForStarted());
        cli.write((kMasterPassword + "\n" + kPartialLine).toUtf8());
        QVERIFY(cli.waitForBytesWritten());
        QVERIFY(take_image(cli.processId()));
        QVERIFY2(image_.find(kPartialLine).utf8 > 0, "the image lacks the line being read");
        cli.write("-rest\n");
        cli.closeWriteChannel();
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        QCOMPARE(stored_password(), kPartialLine + "-rest");
    }

private slots:
    void initTestCase() {
#ifdef TESSARINE_SANITIZED
        QSKIP(
            "a sanitizer's shadow memory would make a core image of terabytes: this test runs on the "
            "plain build");
#endif
        if (QStandardPaths::findExecutable("gcore").isEmpty())
            QFAIL("gcore is not installed (Debian's gdb)");
        if (!may_trace_undumpable())
            QSKIP("gcore needs root or CAP_SYS_PTRACE to read the memory of the undumpable program");
    }
    void init() {
        vault_.emplace();
        QProcess create;
        create.setProcessEnvironment(environment_with_home(vault_->home()));
        create.start(TESSARINE_CLI, {"profile-add", "alice"});
        create.write((kMasterPassword + "\n").toUtf8());
        create.closeWriteChannel();
        QVERIFY(create.waitForFinished(60000));
        QCOMPARE(create.exitCode(), 0);
    }
    void cleanup() {
        vault_.reset();
    }

    void no_master_password_at_the_second_prompt_data() {
        QTest::addColumn<bool>("terminal");
        QTest::newRow("terminal") << true;
        QTest::newRow("pipe") << false;
    }
    void no_master_password_at_the_second_prompt() {
        QFETCH(bool, terminal);
        if (terminal) {
            waits_on_a_terminal();
        } else {
            waits_on_a_pipe();
        }
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(image_.occurrences(kService.toUtf8()) > 0, "the image is not of the waiting process");
        const Found master = image_.find(kMasterPassword);
        qInfo("waiting at the second prompt: master password %s", qPrintable(master.text()));
        QVERIFY2(!master.any(), qPrintable("master password: " + master.text()));
    }
};

TESSARINE_TEST_MAIN(TestCliMemoryDump)

#include "test_cli_memory_dump.moc"
