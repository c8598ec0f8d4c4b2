#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A D-Bus daemon of the test's own, with an address the test knows, so that the test can send the
// program signals on it: as the session bus (DBUS_SESSION_BUS_ADDRESS) or in place of the system bus
// (DBUS_SYSTEM_BUS_ADDRESS). Gone with the object.
class BusDaemon {
public:
    BusDaemon();
    ~BusDaemon();
    BusDaemon(const BusDaemon&) = delete;
    BusDaemon& operator=(const BusDaemon&) = delete;
    QString address() const { return address_; }  // empty when it did not start

private:
    QProcess daemon_;
    QString address_;
};

// Emits one signal on the bus at `address`, from a connection that first owns `owner` (a well-known
// name, as logind's signals come from org.freedesktop.login1) unless it is empty; `argument` is the
// signal's one boolean, or none when empty ("true" / "false"). True once the signal is sent.
bool emit_signal(const QString& address, const QString& owner, const QString& path, const QString& interface,
                 const QString& member, const QString& argument = {});

// The program run as a child of the test with the given environment, its own process group ended with
// the object; its standard error is printed if the test failed.
class ProgramRun {
public:
    ProgramRun(const QString& program, const QProcessEnvironment& env, const QString& work_dir);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;
    QProcess& process() { return process_; }
    bool wait_for_exit(int timeout_ms);
    QString standard_error();

private:
    QProcess process_;
    QString standard_error_;
};
