#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A headless sway compositor of our own on a private runtime folder, gone with the object. Unlike weston
// it has the wlr data-control protocol, so wl-paste sees every type the clipboard owner offers. Its seat
// has neither keyboard nor pointer: no surface gets the keyboard focus.
class Sway {
public:
    Sway();
    ~Sway();
    Sway(const Sway&) = delete;
    Sway& operator=(const Sway&) = delete;

    bool running() const { return !socket_.isEmpty(); }
    QString runtime_dir() const { return runtime_.path(); }
    QString socket() const { return socket_; }  // the WAYLAND_DISPLAY name sway chose; empty until ready
    QString log() const;                        // what sway wrote, for a failing test to print

private:
    QString log_path() const { return runtime_.path() + "/sway.log"; }

    QTemporaryDir runtime_;
    QProcess sway_;
    QString socket_;
};
