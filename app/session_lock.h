#pragma once

#include <QObject>
#include <functional>

// Tells when the desktop session locks or the machine is about to sleep: the screen saver's
// ActiveChanged(true) (freedesktop's and GNOME's) on the session bus, and logind's Lock signal for
// this session and PrepareForSleep(true) on the system bus. Where a bus is not there it listens to
// the other alone, and says nothing about it.
class SessionLock : public QObject {
    Q_OBJECT
public:
    SessionLock(std::function<void()> on_lock, QObject* parent);

private slots:
    void active_changed(bool active);
    void session_locked();
    void prepare_for_sleep(bool sleeping);

private:
    void listen_on_session_bus();
    void listen_on_system_bus();

    std::function<void()> on_lock_;
};
