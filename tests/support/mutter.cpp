#include "support/mutter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

Mutter::Mutter(const QString& session_bus, const QString& system_bus, bool xwayland, const QString& program) {
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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
    mutter_.start(program, arguments);
    if (!mutter_.waitForStarted(5000)) {
        return;
    }
    static const QRegularExpression display("Using public X11 display (:\\d+)");
    for (int i = 0; i < 600 && mutter_.state() == QProcess::Running && !ready_; ++i) {
        QTest::qWait(50);
        log_ += QString::fromLocal8Bit(mutter_.readAll());
        x_display_ = display.match(log_).captured(1);
        ready_ = QFileInfo::exists(runtime_.path() + "/" + socket()) &&
                 (!xwayland || !x_display_.isEmpty()) &&
                 (program != "gnome-shell" || log_.contains("GNOME Shell started"));
    }
}

Mutter::~Mutter() {
    mutter_.terminate();
    if (!mutter_.waitForFinished(5000)) {
        mutter_.kill();
        mutter_.waitForFinished(5000);
    }
}

QString Mutter::x_authority() const {
    const QStringList files =
        QDir(runtime_.path()).entryList({".mutter-Xwaylandauth.*"}, QDir::Files | QDir::Hidden);
    return files.isEmpty() ? QString() : runtime_.path() + "/" + files.first();
}
