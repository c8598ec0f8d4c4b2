#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A weston compositor of our own, shown in a window of the X server `display` (its X11 backend: the
// headless backend has no seat, hence no clipboard), on a private runtime folder. Gone with the object.
class Weston {
public:
    explicit Weston(const QString& display);
    ~Weston();
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    bool running() const { return ready_; }
    QString runtime_dir() const { return runtime_.path(); }
    QString socket() const { return "wayland-tessarine"; }
    QString log() const { return log_; }  // what weston wrote, for a failing test to print

private:
    QTemporaryDir runtime_;
    QProcess weston_;
    QString log_;
    bool ready_ = false;
};
