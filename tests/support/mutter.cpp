#include "support/mutter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

Mutter::Mutter(const QString& session_bus, const QString& system_bus, bool xwayland, const QString& program) {
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inherited values would point the compositor or its children at the display the tests were
    // started from.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XAUTHORITY"}) {
        env.remove(name);
    }
    env.insert("XDG_RUNTIME_DIR", runtime_.path());
    env.insert("HOME", runtime_.path());  // its settings and Xwayland's authority file
    env.insert("DBUS_SESSION_BUS_ADDRESS", session_bus);
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", system_bus);
    mutter_.setProcessEnvironment(env);
    mutter_.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{"--headless", "--wayland", "--wayland-display=" + socket(), "--virtual-monitor",
                          "1366x768"};
    if (!xwayland) {
        arguments << "--no-x11";
    }
    if (program == "gnome-shell" && !start_display_manager(system_bus)) {
        return;
    }
    mutter_.start(program, arguments);
    if (!mutter_.waitForStarted(5000)) {
        return;
    }
    static const QRegularExpression display("Using public X11 display (:\\d+)");
    // At most 600 turns of 50 ms, about 30 seconds, and fewer if the process dies. The pattern is
    // matched against the whole of log_, because one line may arrive split over two reads.
    for (int i = 0; i < 600 && mutter_.state() == QProcess::Running && !ready_; ++i) {
        QTest::qWait(50);
        log_ += QString::fromLocal8Bit(mutter_.readAll());
        x_display_ = display.match(log_).captured(1);
        ready_ = QFileInfo::exists(runtime_.path() + "/" + socket()) &&
                 (!xwayland || !x_display_.isEmpty()) &&
                 (program != "gnome-shell" || log_.contains("GNOME Shell started"));
    }
    if (ready_ && program == "gnome-shell") {
        // Out of the overview it starts in, whose search field would take the keyboard, to the
        // desktop where windows get the focus.
        QProcess send;
        env.insert("DBUS_SESSION_BUS_ADDRESS", session_bus);
        send.setProcessEnvironment(env);
        send.start("dbus-send", {"--session", "--print-reply", "--dest=org.gnome.Shell", "/org/gnome/Shell",
                                 "org.freedesktop.DBus.Properties.Set", "string:org.gnome.Shell",
                                 "string:OverviewActive", "variant:boolean:false"});
        // Readiness is taken back if the overview could not be closed, since key presses would
        // then go to its search field.
        ready_ = send.waitForFinished(10000) && send.exitCode() == 0;
        log_ += QString::fromLocal8Bit(send.readAllStandardError());
        QTest::qWait(500);  // its animation
    }
}

Mutter::~Mutter() {
    for (QProcess* p : {&mutter_, &display_manager_}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
}

// GNOME Shell locks the screen only under a display manager it knows: a stand-in for GDM on the
// system bus tells it GDM's version.
bool Mutter::start_display_manager(const QString& system_bus) {
    display_manager_.start("/usr/bin/python3",
                           {QString(TESSARINE_SOURCE_DIR) + "/tests/fixtures/gdm_stand_in.py", system_bus});
    // Up to 100 waits of 100 ms, so about 10 seconds, for the script to print "ready".
    for (int i = 0; i < 100 && display_manager_.state() != QProcess::NotRunning; ++i) {
        if (display_manager_.waitForReadyRead(100) && display_manager_.readAll().contains("ready")) {
            return true;
        }
    }
    log_ += "the stand-in for GDM did not start: " +
            QString::fromLocal8Bit(display_manager_.readAllStandardError());
    return false;
}

QString Mutter::x_authority() const {
    // The file name starts with a dot, so entryList leaves it out without QDir::Hidden.
    const QStringList files =
        QDir(runtime_.path()).entryList({".mutter-Xwaylandauth.*"}, QDir::Files | QDir::Hidden);
    return files.isEmpty() ? QString() : runtime_.path() + "/" + files.first();
}
