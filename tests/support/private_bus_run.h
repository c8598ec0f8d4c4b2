#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A child program run inside a private session bus of its own (dbus-run-session), so what it and
// Qt do on the bus never depends on the machine's session: with no bus, libdbus fails its connection
// (and leaks inside itself); with the desktop's bus, other programs answer. The whole process group
// (dbus-run-session, its bus daemon and the program) ends with the object, and if the test failed,
// the program's standard error is printed so the cause is visible.
class PrivateBusRun {
public:
    PrivateBusRun(const QString& program, const QStringList& args, QProcessEnvironment env,
                  const QString& work_dir);
    ~PrivateBusRun();
    PrivateBusRun(const PrivateBusRun&) = delete;
    PrivateBusRun& operator=(const PrivateBusRun&) = delete;

    QProcess& process() { return process_; }
    bool wait_for_exit(int timeout_ms);  // true once it ended by itself
    QString standard_error();            // everything it wrote to standard error so far

private:
    void end_group();

    QProcess process_;
    QString standard_error_;
};
