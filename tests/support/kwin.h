#pragma once

#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

// A KWin Wayland compositor of our own on a virtual 1366 x 768 output, on a private runtime folder and
// the session and system buses it is given, with Xwayland when asked, and with KDE Plasma's shell
// (its panel along the bottom) and its screen locker (org.freedesktop.ScreenSaver) when asked. Gone
// with the object.
class KWin {
public:
    KWin(const QString& session_bus, const QString& system_bus, bool xwayland, bool plasma = false,
         bool screen_locker = false);
    ~KWin();
    KWin(const KWin&) = delete;
    KWin& operator=(const KWin&) = delete;

    bool running() const { return ready_; }
    QString runtime_dir() const { return runtime_.path(); }
    QString socket() const { return "wayland-tessarine"; }
    QString x_display() const { return x_display_; }  // Xwayland's DISPLAY, when asked for
    QString log() const;  // what KWin (and the shell) wrote, for a failing test to print

    // The frame of the window titled `title` and the work area it may use, as KWin has them (a KWin
    // script prints them into KWin's log); false if KWin has no such window.
    bool window(const QString& title, QRect& frame, QRect& work_area);

private:
    QString log_path() const { return runtime_.path() + "/kwin.log"; }
    QString shell_log_path() const { return runtime_.path() + "/plasma.log"; }
    bool start_plasma(const QProcessEnvironment& kwin_env);

    QTemporaryDir runtime_;
    QProcess kwin_;
    QProcess activities_, plasma_;
    QString session_bus_;
    QString x_display_;
    bool ready_ = false;
    int scripts_ = 0;
};
