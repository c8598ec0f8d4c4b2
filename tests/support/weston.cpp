#include "support/weston.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

Weston::Weston(const QString& display) {
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("XDG_RUNTIME_DIR", runtime_.path());
    env.remove("WAYLAND_DISPLAY");
    weston_.setProcessEnvironment(env);
    weston_.setProcessChannelMode(QProcess::MergedChannels);
    weston_.start("weston", {"--backend=x11-backend.so", "--socket=" + socket(), "--idle-time=0",
                             "--width=640", "--height=480"});
    if (!weston_.waitForStarted(5000)) {
        return;
    }
    // Ready once the desktop shell has started: before that, no surface gets the keyboard focus.
    for (int i = 0; i < 200 && weston_.state() == QProcess::Running && !ready_; ++i) {
        QTest::qWait(50);
        log_ += QString::fromLocal8Bit(weston_.readAll());
        ready_ = QFileInfo::exists(runtime_.path() + "/" + socket()) && log_.contains("weston-desktop-shell");
    }
    if (ready_) {
        QTest::qWait(500);
    }
}

Weston::~Weston() {
    weston_.terminate();
    weston_.waitForFinished(5000);
}
