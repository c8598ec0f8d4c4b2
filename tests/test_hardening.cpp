// The program's hardening, checked from outside on the real binary: started as an ordinary user it
// writes no core file and is not dumpable, so another process of that user can neither read its
// memory nor attach to it; and the optimised build carries the distribution's hardening flags.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "support/child_process.h"

namespace {

// How to run a program as an ordinary user: as ourselves unless we are root, else as "nobody".
struct OrdinaryUser {
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    bool switch_to = false;

    static OrdinaryUser find() {
        OrdinaryUser user;
        if (::geteuid() == 0) {
            if (const passwd* pw = ::getpwnam("nobody")) {
                user = {pw->pw_uid, pw->pw_gid, true};
            }
        }
        return user;
    }
    bool usable() const { return uid != 0; }
    void start(QProcess& p, const QString& program, const QStringList& args) const {
        if (!switch_to) {
            p.start(program, args);
            return;
        }
        p.start("setpriv", QStringList{QString("--reuid=%1").arg(uid), QString("--regid=%1").arg(gid),
                                       "--clear-groups", "--", program} +
                               args);
    }
    // A folder this user owns.
    bool give(const QString& path) const {
        return !switch_to || ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
    }
};

QString pid_file(qint64 pid, const char* name) {
    return QString("/proc/%1/%2").arg(pid).arg(name);
}

// Whether `user` can read another process's environment, which /proc guards like its memory.
bool user_reads_environment_of(const OrdinaryUser& user, qint64 pid) {
    QProcess cat;
    user.start(cat, "cat", {pid_file(pid, "environ")});
    cat.waitForFinished(10000);
    return cat.exitStatus() == QProcess::NormalExit && cat.exitCode() == 0 &&
           !cat.readAllStandardOutput().isEmpty();
}

uid_t owner_of(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

QString core_limit_line(qint64 pid) {
    QFile limits(pid_file(pid, "limits"));
    if (!limits.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : limits.readAll().split('\n')) {
        if (line.startsWith("Max core file size"))
            return QString::fromLatin1(line).simplified();
    }
    return {};
}

}  // namespace

class TestHardening : public QObject {
    Q_OBJECT

private slots:
    void started_as_an_ordinary_user_it_has_no_core_and_is_not_dumpable() {
        const OrdinaryUser user = OrdinaryUser::find();
        if (!user.usable())
            QSKIP("running as root and there is no 'nobody' account to start the program as");
        if (user.switch_to && QStandardPaths::findExecutable("setpriv").isEmpty())
            QFAIL("setpriv (util-linux) is not installed");
        QTemporaryDir home, work, runtime, install;
        for (const QString& folder : {home.path(), work.path(), runtime.path(), install.path()})
            QVERIFY(user.give(folder));
        // The build tree may sit in a folder that user cannot enter (a private temporary folder, say):
        // the program runs from a copy of itself and its logo in a folder the user owns.
        const QString program = install.path() + "/tessarine";
        QVERIFY(QFile::copy(TESSARINE_BINARY, program));
        QVERIFY(QDir(install.path()).mkpath("src"));
        QVERIFY(QFile::copy(QFileInfo(TESSARINE_BINARY).absolutePath() + "/src/logo.png",
                            install.path() + "/src/logo.png"));

        // An ordinary process of that user, to show the checks below can tell the difference.
        QProcess plain;
        user.start(plain, "sleep", {"60"});
        QVERIFY(plain.waitForStarted());
        QTRY_VERIFY(QFileInfo::exists(pid_file(plain.processId(), "environ")));
        QTRY_COMPARE(owner_of(pid_file(plain.processId(), "mem")), user.uid);
        QVERIFY(user_reads_environment_of(user, plain.processId()));
        plain.kill();
        plain.waitForFinished();

        QProcess app;
        app.setProcessEnvironment(offscreen_environment(home.path(), runtime.path()));
        app.setWorkingDirectory(work.path());
        user.start(app, program, {});
        QVERIFY(app.waitForStarted());
        // The key file is the constructor's last step: start-up is over once it is there.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home.path() + "/.vault-key/encryption_key.key") ||
                                     app.state() != QProcess::Running,
                                 30000);
        QVERIFY2(app.state() == QProcess::Running, app.readAllStandardError().constData());
        const qint64 pid = app.processId();

        QCOMPARE(core_limit_line(pid), QString("Max core file size 0 0 bytes"));
        QCOMPARE(owner_of(pid_file(pid, "mem")), uid_t(0));
        QVERIFY2(!user_reads_environment_of(user, pid), "another process of the same user read /proc");
        app.kill();
        app.waitForFinished();
    }

    void the_optimised_build_carries_the_hardening_flags() {
#ifndef TESSARINE_HARDENED
        QSKIP("this build is not hardened (a debug or sanitizer build)");
#endif
        if (QStandardPaths::findExecutable("hardening-check").isEmpty())
            QFAIL("hardening-check (devscripts) is not installed");
        for (const char* binary : {TESSARINE_BINARY, TESSARINE_CLI}) {
            QProcess check;
            check.start("hardening-check", {binary});
            QVERIFY(check.waitForFinished(60000));
            const QString report = QString::fromUtf8(check.readAllStandardOutput());
            for (const char* item :
                 {"Position Independent Executable", "Stack protected", "Fortify Source functions",
                  "Read-only relocations", "Immediate binding"}) {
                QVERIFY2(report.contains(QString(" %1: yes").arg(item)),
                         qPrintable(item + QString("\n") + report));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestHardening)
#include "test_hardening.moc"
