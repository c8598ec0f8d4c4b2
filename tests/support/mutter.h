#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A headless mutter (GNOME's compositor) of our own, alone or as GNOME Shell ("gnome-shell", taken out
// of the overview it starts in, and able to lock under a stand-in for GDM): one virtual 1366 x 768
// monitor, a private runtime folder, and the session and system buses it is given; with Xwayland when
// asked, for X11 clients. Gone with the object.
class Mutter {
public:
    Mutter(const QString& session_bus, const QString& system_bus, bool xwayland,
           const QString& program = "mutter");
    ~Mutter();
    Mutter(const Mutter&) = delete;
    Mutter& operator=(const Mutter&) = delete;

    bool running() const { return ready_; }
    QString runtime_dir() const { return runtime_.path(); }
    QString socket() const { return "wayland-tessarine"; }
    QString x_display() const { return x_display_; }  // Xwayland's public DISPLAY, when asked for
    QString x_authority() const;                      // ... and the authority file its clients need
    QString log() const { return log_; }              // what mutter wrote, for a failing test to print

private:
    bool start_display_manager(const QString& system_bus);

    QTemporaryDir runtime_;
    QProcess mutter_;
    QProcess display_manager_;
    QString log_;
    QString x_display_;
    bool ready_ = false;
};
