#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

// A headless sway compositor of our own on a private runtime folder, gone with the object. Unlike weston
// it has the wlr data-control protocol, so wl-paste sees every type the clipboard owner offers. Its seat
// has neither keyboard nor pointer: no surface gets the keyboard focus.
class Sway {
public:
    struct Options {
        QSize output{1366, 768};  // the headless output's mode
        bool xwayland = false;    // with an X server for X11 clients (on display x_display())
    };
    Sway() : Sway(Options()) {}
    explicit Sway(const Options& options);
    ~Sway();
    Sway(const Sway&) = delete;
    Sway& operator=(const Sway&) = delete;

    bool running() const { return !socket_.isEmpty() && (!xwayland_ || !x_display_.isEmpty()); }
    QString runtime_dir() const { return runtime_.path(); }
    QString socket() const { return socket_; }  // the WAYLAND_DISPLAY name sway chose; empty until ready
    QString x_display() const { return x_display_; }  // Xwayland's DISPLAY, with Options::xwayland
    QString log() const;                              // what sway wrote, for a failing test to print
    // Its layout tree (swaymsg -t get_tree), empty if sway did not answer.
    QJsonObject tree() const;

private:
    QString log_path() const { return runtime_.path() + "/sway.log"; }
    QString display_path() const { return runtime_.path() + "/x-display"; }

    QTemporaryDir runtime_;
    QProcess sway_;
    QString socket_;
    bool xwayland_;
    QString x_display_;
};

// The tree's first window (a node with an app_id or an X11 window id) titled `title`; empty if none.
QJsonObject sway_window(const QJsonObject& tree, const QString& title);
// A tree node's rectangle ("rect", "window_rect", ...).
QRect sway_rect(const QJsonObject& node, const char* key);
