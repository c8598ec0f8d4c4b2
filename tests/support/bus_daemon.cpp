#include "support/bus_daemon.h"

#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <cstdio>
#include <vector>

BusDaemon::BusDaemon() {
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    if (!daemon_.waitForStarted(5000)) {
        return;
    }
    for (int i = 0; i < 100 && address_.isEmpty() && daemon_.state() == QProcess::Running; ++i) {
        daemon_.waitForReadyRead(100);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
}

namespace {

// The living processes that the daemon at `address` started for names asked of it, told by the
// address it hands them in DBUS_STARTER_ADDRESS: found wherever they went, as some leave their parent.
std::vector<pid_t> services_of(const QString& address) {
    const QByteArray mark = "DBUS_STARTER_ADDRESS=" + address.toUtf8();
    std::vector<pid_t> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const auto pid = static_cast<pid_t>(entry.toInt(&number));
        QFile environ("/proc/" + entry + "/environ");
        if (number && environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(mark)) {
            found.push_back(pid);
        }
    }
    return found;
}

}  // namespace

// The services the daemon started go with it: some (KDE's kded5) outlive their bus, and would be left
// running after the test.
BusDaemon::~BusDaemon() {
    std::vector<pid_t> services = address_.isEmpty() ? std::vector<pid_t>() : services_of(address_);
    for (const pid_t pid : services) {
        ::kill(pid, SIGTERM);
    }
    // Asked again each time, so that a pid ended and given to another process is never signalled.
    for (int i = 0; i < 20 && !services.empty(); ++i) {
        QTest::qWait(100);
        services = services_of(address_);
    }
    for (const pid_t pid : services) {
        ::kill(pid, SIGKILL);
    }
    daemon_.terminate();
    daemon_.waitForFinished(5000);
}

bool emit_signal(const QString& address, const QString& owner, const QString& path, const QString& interface,
                 const QString& member, const QString& argument) {
    QProcess p;
    p.start("/usr/bin/python3", {QString(TESSARINE_SOURCE_DIR) + "/tests/fixtures/bus_signal.py", address,
                                 owner, path, interface, member, argument});
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (p.exitCode() != 0) {
        std::fprintf(stderr, "bus_signal.py: %s\n", p.readAllStandardError().constData());
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

ProgramRun::ProgramRun(const QString& program, const QProcessEnvironment& env, const QString& work_dir) {
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(work_dir);
    process_.setChildProcessModifier([] { setpgid(0, 0); });
    process_.start(program, {});
}

ProgramRun::~ProgramRun() {
    const qint64 pid = process_.processId();
    if (pid > 0 && process_.state() != QProcess::NotRunning) {
        ::kill(-static_cast<pid_t>(pid), SIGTERM);
        if (!process_.waitForFinished(5000)) {
            ::kill(-static_cast<pid_t>(pid), SIGKILL);
            process_.waitForFinished(5000);
        }
    }
    if (QTest::currentTestFailed()) {
        std::fprintf(stderr, "--- standard error of %s ---\n%s--- end ---\n", qPrintable(process_.program()),
                     qPrintable(standard_error()));
    }
}

bool ProgramRun::wait_for_exit(int timeout_ms) {
    return process_.state() == QProcess::NotRunning || process_.waitForFinished(timeout_ms);
}

QString ProgramRun::standard_error() {
    standard_error_ += QString::fromUtf8(process_.readAllStandardError());
    return standard_error_;
}
