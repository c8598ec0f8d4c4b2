#include "app/session_lock.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QString>

namespace {

// Whether a bus can be reached without libdbus trying to start one (for the session bus it would
// start a daemon for the X display, and warn when it cannot).
bool session_bus_there() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return true;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + "/bus");
}

bool system_bus_there() {
    return !qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS") ||
           QFileInfo::exists("/run/dbus/system_bus_socket");
}

// logind's object of the session named by XDG_SESSION_ID: its path element escapes every character but
// letters and digits (and a leading digit) as _ and two hex digits.
QString logind_session_path(const QString& id) {
    QString escaped;
    for (int i = 0; i < id.size(); ++i) {
        const QChar c = id.at(i);
        const bool plain = c.unicode() < 128 && (c.isLetter() || (c.isDigit() && i > 0));
        escaped += plain ? QString(c) : QString("_%1").arg(c.unicode(), 2, 16, QChar('0'));
    }
    return "/org/freedesktop/login1/session/" + escaped;
}

}  // namespace

SessionLock::SessionLock(std::function<void()> on_lock, QObject* parent)
    : QObject(parent), on_lock_(std::move(on_lock)) {
    if (session_bus_there()) {
        listen_on_session_bus();
    }
    if (system_bus_there()) {
        listen_on_system_bus();
    }
}

void SessionLock::listen_on_session_bus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // Any sender and path: screen savers emit on /ScreenSaver, /org/freedesktop/ScreenSaver or
    // /org/gnome/ScreenSaver.
    for (const char* interface : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
        bus.connect(QString(), QString(), interface, "ActiveChanged", this, SLOT(active_changed(bool)));
    }
}

void SessionLock::listen_on_system_bus() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return;
    }
    const QString service = "org.freedesktop.login1";
    bus.connect(service, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", this,
                SLOT(prepare_for_sleep(bool)));
    // Only this session's Lock: another user's session locking says nothing about this one.
    const QString session = qEnvironmentVariable("XDG_SESSION_ID");
    if (!session.isEmpty()) {
        bus.connect(service, logind_session_path(session), "org.freedesktop.login1.Session", "Lock", this,
                    SLOT(session_locked()));
    }
}

void SessionLock::active_changed(bool active) {
    if (active) {
        on_lock_();
    }
}

void SessionLock::session_locked() {
    on_lock_();
}

void SessionLock::prepare_for_sleep(bool sleeping) {
    if (sleeping) {
        on_lock_();
    }
}
