#include "support/private_bus_run.h"

#include <signal.h>
#include <unistd.h>

#include <QTest>
#include <cstdio>

PrivateBusRun::PrivateBusRun(const QString& program, const QStringList& args, QProcessEnvironment env,
                             const QString& work_dir) {
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(work_dir);
    // A group of its own, so ending it also ends the bus daemon and the program under it.
    process_.setChildProcessModifier([] { setpgid(0, 0); });
    process_.start("dbus-run-session", QStringList{"--", program} + args);
}

PrivateBusRun::~PrivateBusRun() {
    end_group();
    if (QTest::currentTestFailed()) {
        std::fprintf(stderr, "--- standard error of %s ---\n%s--- end ---\n",
                     qPrintable(process_.arguments().value(1)), qPrintable(standard_error()));
    }
}

bool PrivateBusRun::wait_for_exit(int timeout_ms) {
    return process_.state() == QProcess::NotRunning || process_.waitForFinished(timeout_ms);
}

QString PrivateBusRun::standard_error() {
    standard_error_ += QString::fromUtf8(process_.readAllStandardError());
    return standard_error_;
}

void PrivateBusRun::end_group() {
    const qint64 pid = process_.processId();
    if (pid > 0) {
        ::kill(-static_cast<pid_t>(pid), SIGTERM);
    }
    if (!process_.waitForFinished(5000) && pid > 0) {
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
        process_.waitForFinished(5000);
    }
}
