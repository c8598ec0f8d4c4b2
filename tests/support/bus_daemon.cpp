#include "support/bus_daemon.h"

#include <signal.h>
#include <unistd.h>

#include <QTest>
#include <cstdio>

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

BusDaemon::~BusDaemon() {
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
